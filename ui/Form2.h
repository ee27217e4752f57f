#pragma once
#include <QDialog>
#include "buffer/ValueEntry.h"
#include "commands/Programmer.h"

#include <QLineEdit>

class QLabel;
class QTimer;

// The value field: read-only, yet with a blinking caret while it has the
// focus, so that it reads as the field the digits go into. Qt draws no caret
// in a read-only field, so it is drawn here.
class ValueField : public QLineEdit {
    Q_OBJECT
public:
    explicit ValueField(const QString& text, QWidget* parent = nullptr);

    // The caret is drawn now (the blink's "on" phase, with the focus).
    bool caretShown() const { return hasFocus() && caretOn_; }
    // Blink period from the desktop's setting; 0: a steady caret.
    int blinkInterval() const;
    // Where the caret is drawn: after the character at the cursor position.
    QRect caretRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    // Shows the caret at once and starts its blink again, as after a key.
    void restartBlink();

    int blinkTimer_ = 0;
    bool caretOn_ = false;
};

// The value dialog: shows the selected entry, takes hex digits from the right
// as a calculator does, and on Enter writes the entry and refreshes the grid.
class TForm2 : public QDialog {
    Q_OBJECT
public:
    TForm2(Programmer& programmer, CommandView& view, QWidget* parent = nullptr);

    static const QString kCaption;

    QLabel* STadresse;
    QLabel* STvaleur;
    ValueField* EditVal;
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
