#pragma once
#include <QDialog>
#include "buffer/ValueEntry.h"
#include "commands/Programmer.h"

class QLabel;
class QLineEdit;
class QTimer;

// The value dialog: shows the selected entry, takes hex digits from the right
// as a calculator does, and on Enter writes the entry and refreshes the grid.
class TForm2 : public QDialog {
    Q_OBJECT
public:
    TForm2(Programmer& programmer, CommandView& view, QWidget* parent = nullptr);

    static const QString kCaption;

    QLabel* STadresse;
    QLabel* STvaleur;
    QLineEdit* EditVal;
    QTimer* TimerCurseur;

    // DigitCount, DialogValue, KeyBusy.
    valueentry::ValueEntry entry;

public slots:
    void FormShow();
    void FormHide();
    void EditValKeyPress(char key);
    void TimerCurseurTimer();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void caretToEnd();

    Programmer& p_;
    CommandView& view_;
};
