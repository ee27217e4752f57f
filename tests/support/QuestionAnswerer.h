#pragma once
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QString>
#include <QTimer>

// Answers the window's next question box with one of its buttons, once the
// box is up, and keeps what it asked: how many questions, the last text.
struct QuestionAnswerer {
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
