#include "ui/Form2.h"
#include "ui/Fonts.h"
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleHints>
#include <QStyleOption>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QTimer>

const QString TForm2::kCaption = QStringLiteral(" Modification de la donnée");

namespace {
QLabel* sunkenText(const QString& text, const QRect& place, QWidget* parent, const char* name)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    label->setLineWidth(1);
    label->setAlignment(Qt::AlignCenter);
    label->setGeometry(place);
    return label;
}
}

ValueField::ValueField(const QString& text, QWidget* parent) : QLineEdit(text, parent)
{
    connect(this, &QLineEdit::cursorPositionChanged, this, [this] {
        if (hasFocus())
            restartBlink();
    });
    connect(this, &QLineEdit::textChanged, this, [this] {
        if (hasFocus())
            restartBlink();
    });
}

int ValueField::blinkInterval() const
{
    const int flash = QGuiApplication::styleHints()->cursorFlashTime();
    return flash > 0 ? flash / 2 : 0;
}

void ValueField::restartBlink()
{
    if (blinkTimer_)
        killTimer(blinkTimer_);
    blinkTimer_ = 0;
    caretOn_ = true;
    if (const int interval = blinkInterval())
        blinkTimer_ = startTimer(interval);
    update();
}

void ValueField::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event);
    restartBlink();
}

void ValueField::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    if (blinkTimer_)
        killTimer(blinkTimer_);
    blinkTimer_ = 0;
    caretOn_ = false;
    update();
}

void ValueField::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != blinkTimer_) {
        QLineEdit::timerEvent(event);
        return;
    }
    caretOn_ = !caretOn_;
    update();
}

void ValueField::paintEvent(QPaintEvent* event)
{
    QLineEdit::paintEvent(event);
    if (!caretShown())
        return;
    QPainter painter(this);
    painter.fillRect(caretRect(), palette().color(QPalette::Text));
}

QRect ValueField::caretRect() const
{
    // The line edit's cursor rectangle is wider than the caret, which stands
    // five pixels from its left.
    const QRect around = cursorRect();
    QStyleOption option;
    option.initFrom(this);
    const int width = qMax(1, style()->pixelMetric(QStyle::PM_TextCursorWidth, &option, this));
    return QRect(around.left() + 5, around.top(), width, around.height() - 1);
}

TForm2::TForm2(Programmer& programmer, CommandView& view, QWidget* parent)
    : QDialog(parent), p_(programmer), view_(view)
{
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(kCaption);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);
    setModal(true);
    setFixedSize(385, 32);
    setFont(plainFont(QStringLiteral("Liberation Sans"), 13));

    EditVal = new ValueField(QStringLiteral("0000"), this);
    EditVal->setObjectName(QStringLiteral("EditVal"));
    EditVal->setGeometry(320, 6, 57, 24);
    EditVal->setReadOnly(true);
    EditVal->setMaxLength(6);
    EditVal->setContextMenuPolicy(Qt::NoContextMenu);
    EditVal->installEventFilter(this);

    STadresse = sunkenText(QStringLiteral("Adresse = $00"), QRect(8, 8, 121, 20), this, "STadresse");
    STvaleur = sunkenText(QStringLiteral("Valeur par défaut = $00"), QRect(136, 8, 177, 20), this, "STvaleur");
    STadresse->setFocusPolicy(Qt::NoFocus);
    STvaleur->setFocusPolicy(Qt::NoFocus);
    setFocusProxy(EditVal);

    TimerCurseur = new QTimer(this);
    TimerCurseur->setObjectName(QStringLiteral("TimerCurseur"));
    TimerCurseur->setInterval(100);
    connect(TimerCurseur, &QTimer::timeout, this, &TForm2::TimerCurseurTimer);
}

void TForm2::caretToEnd()
{
    EditVal->setCursorPosition(entry.DigitCount);
    EditVal->deselect();
}

void TForm2::showEvent(QShowEvent* event)
{
    if (QScreen* s = screen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(s->geometry().center());
        move(frame.topLeft());
    }
    FormShow();
    QDialog::showEvent(event);
    EditVal->setFocus();
}

void TForm2::hideEvent(QHideEvent* event)
{
    FormHide();
    QDialog::hideEvent(event);
}

void TForm2::FormShow()
{
    const int address = p_.buf.SelectedAddress;
    const std::string field = valueentry::prepare(entry, p_.buf.Buffer[address], p_.geo.Mode16);
    EditVal->setText(QString::fromStdString(field));
    caretToEnd();
    STadresse->setText(QString::fromStdString(valueentry::addressText(address)));
    STvaleur->setText(QString::fromStdString(valueentry::defaultValueText(entry)));
    TimerCurseur->start();
}

void TForm2::FormHide()
{
    TimerCurseur->stop();
}

void TForm2::EditValKeyPress(char key)
{
    entry.KeyBusy = true;
    std::string field = EditVal->text().toStdString();
    const valueentry::KeyAction action = valueentry::keyPress(entry, field, key);
    EditVal->setText(QString::fromStdString(field));
    if (action == valueentry::KeyAction::Accept) {
        p_.buf.Buffer[p_.buf.SelectedAddress] = entry.DialogValue;
        view_.refreshGrid();
        accept();
    } else if (action == valueentry::KeyAction::Close) {
        reject();
    }
    caretToEnd();
    entry.KeyBusy = false;
}

void TForm2::TimerCurseurTimer()
{
    if (valueentry::caretMisplaced(entry, EditVal->cursorPosition(), EditVal->hasSelectedText()))
        caretToEnd();
}

bool TForm2::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == EditVal && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        char c = 0;
        switch (key->key()) {
        case Qt::Key_Escape: c = 27; break;
        case Qt::Key_Return:
        case Qt::Key_Enter: c = 13; break;
        case Qt::Key_Backspace: c = 8; break;
        default: {
            const QString text = key->text();
            if (text.size() == 1 && text[0].unicode() >= 32 && text[0].unicode() < 127)
                c = text[0].toLatin1();
        }
        }
        if (c != 0) {
            EditValKeyPress(c);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
