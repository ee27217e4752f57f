#pragma once
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QString>
#include <QTimer>

// Answers the message box the window shows next with the button given,
// counting the boxes answered and keeping the last one's question.
struct BoxAnswers {
    int asked = 0;
    QString question;

    void next(QMessageBox::StandardButton button)
    {
        QTimer::singleShot(0, [this, button] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                ++asked;
                question = box->text();
                box->button(button)->click();
            }
        });
    }
};
