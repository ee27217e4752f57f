#include "ui/Controls.h"
#include <QButtonGroup>
#include <QEvent>
#include <QFontInfo>
#include <QFontMetrics>
#include <QPainter>
#include <QRadioButton>

RadioGroup::RadioGroup(const QString& title, const QStringList& items, int columns, QWidget* parent)
    : QGroupBox(title, parent), group_(new QButtonGroup(this)), columns_(columns)
{
    for (int i = 0; i < items.size(); ++i) {
        auto* button = new QRadioButton(items[i], this);
        group_->addButton(button, i);
    }
    connect(group_, &QButtonGroup::idClicked, this, &RadioGroup::itemClicked);
    connect(group_, &QButtonGroup::idToggled, this, [this](int, bool checked) {
        if (checked)
            tabToSelected();
    });
    tabToSelected();
    layoutItems();
}

void RadioGroup::tabToSelected()
{
    // The group is one tab stop, on its selected item; the arrow keys move
    // between the items.
    for (QAbstractButton* b : group_->buttons())
        b->setFocusPolicy(b->isChecked() ? Qt::StrongFocus : Qt::ClickFocus);
}

int RadioGroup::itemIndex() const
{
    return group_->checkedId();
}

void RadioGroup::setItemIndex(int index)
{
    if (QAbstractButton* button = group_->button(index))
        button->setChecked(true);
}

QRadioButton* RadioGroup::item(int index) const
{
    return static_cast<QRadioButton*>(group_->button(index));
}

int RadioGroup::count() const
{
    return static_cast<int>(group_->buttons().size());
}

void RadioGroup::resizeEvent(QResizeEvent* event)
{
    QGroupBox::resizeEvent(event);
    layoutItems();
}

void RadioGroup::layoutItems()
{
    // As a radio group does it: the items share the space under the title
    // evenly, filled column by column.
    const int n = count();
    if (n == 0)
        return;
    const int rows = (n + columns_ - 1) / columns_;
    const int top = fontMetrics().height() + 1;
    const int left = 8;
    const int columnWidth = (width() - left - 2) / columns_;
    const int rowHeight = (height() - top - 4) / rows;
    const int itemHeight = qMin(rowHeight, fontMetrics().height() + 6);
    for (int i = 0; i < n; ++i) {
        const int column = i / rows;
        const int row = i % rows;
        const int y = top + row * rowHeight + (rowHeight - itemHeight) / 2;
        item(i)->setGeometry(left + column * columnWidth, y, columnWidth - 2, itemHeight);
    }
}

void Bevel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::Dark));
    painter.drawLine(0, 0, 0, height() - 1);
    painter.setPen(palette().color(QPalette::Light));
    painter.drawLine(1, 0, 1, height() - 1);
}

StaticText::StaticText(const QString& text, const QColor& background, const QColor& foreground, QWidget* parent)
    : QLabel(text, parent)
{
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(1);
    setAlignment(Qt::AlignCenter);
    setAutoFillBackground(true);
    QFont f = font();
    f.setBold(true);
    setFont(f);
    setBackground(background);
    setForeground(foreground);
}

void StaticText::setTextFitted(const QString& text, int smallestPixels)
{
    if (!haveOwnFont_) {
        ownFont_ = font();
        haveOwnFont_ = true;
    }
    const int room = contentsRect().width() - 2 * margin() - 2;
    QFont fitted = ownFont_;
    int pixels = QFontInfo(ownFont_).pixelSize();
    while (pixels > smallestPixels && QFontMetrics(fitted).horizontalAdvance(text) > room)
        fitted.setPixelSize(--pixels);
    setFont(pixels == QFontInfo(ownFont_).pixelSize() ? ownFont_ : fitted);
    setText(text);
}

void StaticText::setBackground(const QColor& colour)
{
    QPalette pal = palette();
    pal.setColor(QPalette::Window, colour);
    setPalette(pal);
}

void StaticText::setForeground(const QColor& colour)
{
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, colour);
    setPalette(pal);
}

QColor StaticText::background() const
{
    return palette().color(QPalette::Window);
}

QColor StaticText::foreground() const
{
    return palette().color(QPalette::WindowText);
}

void StaticText::mouseDoubleClickEvent(QMouseEvent* event)
{
    QLabel::mouseDoubleClickEvent(event);
    emit doubleClicked();
}

FlatProgressBar::FlatProgressBar(QWidget* parent) : QProgressBar(parent)
{
    // It covers the status line: paint only the bar, not what lies beneath.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

bool FlatProgressBar::event(QEvent* event)
{
    const bool done = QProgressBar::event(event);
    // The style's polish clears it again.
    if (event->type() == QEvent::Polish)
        setAttribute(Qt::WA_OpaquePaintEvent);
    return done;
}

void FlatProgressBar::paintEvent(QPaintEvent*)
{
    // Plain rectangles only: outlines drawn as lines go through the slow
    // stroking path, and this is painted a hundred times during a write.
    QPainter painter(this);
    const QPalette& pal = palette();
    const QRect r = rect();
    painter.fillRect(r.adjusted(1, 1, -1, -1), pal.color(QPalette::Base));
    painter.fillRect(QRect(r.left(), r.top(), r.width(), 1), pal.color(QPalette::Dark));
    painter.fillRect(QRect(r.left(), r.top(), 1, r.height()), pal.color(QPalette::Dark));
    painter.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), pal.color(QPalette::Light));
    painter.fillRect(QRect(r.right(), r.top() + 1, 1, r.height() - 1), pal.color(QPalette::Light));
    const int span = maximum() - minimum();
    if (span <= 0)
        return;
    const QRect well = r.adjusted(2, 2, -2, -2);
    const int filled = static_cast<int>(static_cast<qint64>(well.width()) * (value() - minimum()) / span);
    if (filled > 0)
        painter.fillRect(QRect(well.left(), well.top(), filled, well.height()), pal.color(QPalette::Highlight));
}

FixedRowHeight::FixedRowHeight(QAbstractItemDelegate* drawing, int height, QObject* parent)
    : QAbstractItemDelegate(parent), drawing_(drawing), height_(height)
{
    drawing_->setParent(this);
}

void FixedRowHeight::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    drawing_->paint(painter, option, index);
}

QSize FixedRowHeight::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    return QSize(drawing_->sizeHint(option, index).width(), height_);
}
