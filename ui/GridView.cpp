#include "ui/GridView.h"
#include <QAbstractButton>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>

namespace {
// Fixed cells: a header section with its text at the left, as the grid draws
// its fixed row and column.
void paintFixedCell(QPainter* painter, QWidget* widget, const QRect& rect, const QString& text)
{
    QStyleOptionHeader opt;
    opt.initFrom(widget);
    opt.rect = rect;
    opt.state |= QStyle::State_Raised;
    opt.position = QStyleOptionHeader::Middle;
    opt.orientation = Qt::Horizontal;
    widget->style()->drawControl(QStyle::CE_HeaderSection, &opt, painter, widget);
    painter->save();
    painter->setFont(widget->font());
    painter->setPen(widget->palette().color(QPalette::ButtonText));
    painter->drawText(rect.adjusted(2, 0, -1, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
    painter->restore();
}

class FixedHeader : public QHeaderView {
public:
    FixedHeader(Qt::Orientation orientation, QWidget* parent) : QHeaderView(orientation, parent)
    {
        setSectionsClickable(false);
        setHighlightSections(false);
        setMinimumSectionSize(1);
        setSectionResizeMode(QHeaderView::Fixed);
    }

    // The window fixes the headers' thickness, so Qt's hint, which lays out
    // the text of every section each time the font or the model changes,
    // would be thrown away.
    QSize sizeHint() const override
    {
        if (orientation() == Qt::Horizontal && minimumHeight() == maximumHeight())
            return {0, maximumHeight()};
        if (orientation() == Qt::Vertical && minimumWidth() == maximumWidth())
            return {maximumWidth(), 0};
        return QHeaderView::sizeHint();
    }

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override
    {
        if (!rect.isValid())
            return;
        const QString text = model() ? model()->headerData(logicalIndex, orientation()).toString() : QString();
        paintFixedCell(painter, const_cast<FixedHeader*>(this), rect, text);
    }
};

// Data cells: text at the left with a two-pixel margin, never elided; the
// current cell in the highlight colour whether or not the grid has the focus.
class CellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const bool selected = option.state & QStyle::State_Selected;
        painter->save();
        if (selected)
            painter->fillRect(option.rect, option.palette.brush(QPalette::Active, QPalette::Highlight));
        painter->setPen(option.palette.color(QPalette::Active, selected ? QPalette::HighlightedText : QPalette::Text));
        painter->setFont(option.font);
        painter->drawText(option.rect.adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          index.data().toString());
        painter->restore();
    }
};
}

GridView::GridView(GridModel* model, QWidget* parent) : QTableView(parent), model_(model)
{
    setHorizontalHeader(new FixedHeader(Qt::Horizontal, this));
    setVerticalHeader(new FixedHeader(Qt::Vertical, this));
    // Thickness first, so that the model's arrival measures no header text;
    // the window sets the row headers' width of each layout.
    horizontalHeader()->setFixedHeight(kRowHeight);
    verticalHeader()->setFixedWidth(kInitialHeaderWidth);
    setModel(model);
    setItemDelegate(new CellDelegate(this));

    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setTabKeyNavigation(false);
    setWordWrap(false);
    setTextElideMode(Qt::ElideNone);
    setShowGrid(true);
    setCornerButtonEnabled(false);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    verticalScrollBar()->setTracking(true);

    verticalHeader()->setDefaultSectionSize(kRowHeight);

    // The data area's background is painted with the cells.
    background_ = palette().color(QPalette::Active, QPalette::Base);
    viewport()->setAutoFillBackground(false);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);

    corner_ = findChild<QAbstractButton*>();
    if (corner_)
        corner_->installEventFilter(this);
}

int GridView::currentColumn() const
{
    const QModelIndex i = currentIndex();
    return i.isValid() ? i.column() + 1 : 0;
}

int GridView::currentRow() const
{
    const QModelIndex i = currentIndex();
    return i.isValid() ? i.row() + 1 : 0;
}

void GridView::setCurrentCell(int column, int row)
{
    const QModelIndex i = model_->index(row - 1, column - 1);
    if (i.isValid())
        selectionModel()->setCurrentIndex(i, QItemSelectionModel::ClearAndSelect);
}

void GridView::setDataColumnWidth(int width)
{
    horizontalHeader()->setDefaultSectionSize(width);
    for (int c = 0; c < model_->columnCount(); ++c)
        horizontalHeader()->resizeSection(c, width);
}

int GridView::dataColumnWidth() const
{
    return horizontalHeader()->defaultSectionSize();
}

void GridView::setHeaderColumnWidth(int width)
{
    verticalHeader()->setFixedWidth(width);
}

int GridView::headerColumnWidth() const
{
    return verticalHeader()->width();
}

void GridView::setCornerText(const QString& text)
{
    model_->setCornerText(text);
    if (corner_)
        corner_->update();
}

void GridView::setBackgroundColour(const QColor& colour, bool now)
{
    background_ = colour;
    if (now)
        viewport()->repaint();
    else
        viewport()->update();
}

QColor GridView::backgroundColour() const
{
    return background_;
}

void GridView::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QTableView::currentChanged(current, previous);
    if (current.isValid())
        emit cellSelected(current.column() + 1, current.row() + 1);
}

void GridView::mouseDoubleClickEvent(QMouseEvent* event)
{
    QTableView::mouseDoubleClickEvent(event);
    emit dblClicked();
}

void GridView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        emit keyPressed(13);
        event->accept();
        return;
    }
    const QString text = event->text();
    if (text.size() == 1 && text[0].unicode() < 128 && text[0].isPrint())
        emit keyPressed(text[0].toLatin1());
    QTableView::keyPressEvent(event);
}

bool GridView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == corner_ && event->type() == QEvent::Paint) {
        paintCorner();
        return true;
    }
    return QTableView::eventFilter(watched, event);
}

void GridView::changeEvent(QEvent* event)
{
    QTableView::changeEvent(event);
    // The fixed row and column are drawn in the grid's font, as the cells.
    if (event->type() == QEvent::FontChange) {
        texts_ = {};
        horizontalHeader()->setFont(font());
        verticalHeader()->setFont(font());
    }
}

void GridView::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    const QRect area = event->rect();
    painter.fillRect(area, background_);
    const int rows = model_->rowCount();
    const int columns = model_->columnCount();
    if (rows == 0 || columns == 0)
        return;
    int firstRow = rowAt(area.top());
    int lastRow = rowAt(area.bottom());
    int firstColumn = columnAt(area.left());
    int lastColumn = columnAt(area.right());
    if (firstRow < 0)
        firstRow = 0;
    if (lastRow < 0)
        lastRow = rows - 1;
    if (firstColumn < 0)
        firstColumn = 0;
    if (lastColumn < 0)
        lastColumn = columns - 1;

    painter.setFont(font());
    const QFontMetrics metrics(font());
    const QPalette& pal = palette();
    const QColor text = pal.color(QPalette::Active, QPalette::Text);
    const QColor highlight = pal.color(QPalette::Active, QPalette::Highlight);
    const QColor highlighted = pal.color(QPalette::Active, QPalette::HighlightedText);
    const QModelIndex current = currentIndex();
    const bool focused = hasFocus();

    // Text at the left with a two-pixel margin, centred in the line, never
    // elided; the current cell in the highlight colour, focused or not.
    painter.setPen(text);
    int right = 0;
    int bottom = 0;
    for (int r = firstRow; r <= lastRow; ++r) {
        const int y = rowViewportPosition(r);
        const int h = rowHeight(r);
        const int textTop = y + (h - 1 - metrics.height()) / 2;
        bottom = y + h;
        for (int c = firstColumn; c <= lastColumn; ++c) {
            const int x = columnViewportPosition(c);
            const int w = columnWidth(c);
            right = x + w;
            const bool selected = current.row() == r && current.column() == c;
            if (selected) {
                painter.fillRect(QRect(x, y, w - 1, h - 1), highlight);
                painter.setPen(highlighted);
            }
            painter.drawStaticText(QPoint(x + 2, textTop), staticText(model_->cellKey(c + 1, r + 1)));
            if (selected && focused) {
                // The keyboard is here: a dotted frame inside the current cell.
                painter.setPen(QPen(highlighted, 1, Qt::DotLine));
                painter.drawRect(QRect(x + 1, y + 1, w - 4, h - 4));
            }
            if (selected)
                painter.setPen(text);
        }
    }

    // Grid lines on the right and bottom edge of every cell.
    QVector<QLine> lines;
    lines.reserve((lastRow - firstRow + 1) + (lastColumn - firstColumn + 1));
    const int top = rowViewportPosition(firstRow);
    const int left = columnViewportPosition(firstColumn);
    for (int r = firstRow; r <= lastRow; ++r) {
        const int y = rowViewportPosition(r) + rowHeight(r) - 1;
        lines.append(QLine(left, y, right - 1, y));
    }
    for (int c = firstColumn; c <= lastColumn; ++c) {
        const int x = columnViewportPosition(c) + columnWidth(c) - 1;
        lines.append(QLine(x, top, x, bottom - 1));
    }
    QStyleOptionViewItem opt;
    opt.initFrom(this);
    painter.setPen(QColor::fromRgba(static_cast<QRgb>(style()->styleHint(QStyle::SH_Table_GridLineColor, &opt, this))));
    painter.drawLines(lines);
}

const QStaticText& GridView::staticText(int key)
{
    auto found = texts_.find(key);
    if (found != texts_.end())
        return found->second;
    if (texts_.size() >= 8192)
        texts_ = {}; // Random words seen over a long session: start again rather than grow.
    // Only the texts actually shown are laid out and kept.
    QStaticText laidOut(GridModel::textOfKey(key));
    laidOut.setTextFormat(Qt::PlainText);
    laidOut.setPerformanceHint(QStaticText::AggressiveCaching);
    laidOut.prepare(QTransform(), font());
    return texts_.emplace(key, std::move(laidOut)).first->second;
}

void GridView::paintCorner()
{
    QPainter painter(corner_);
    paintFixedCell(&painter, this, corner_->rect(), model_->cornerText());
}

void GridView::focusInEvent(QFocusEvent* event)
{
    QTableView::focusInEvent(event);
    viewport()->update();
}

void GridView::focusOutEvent(QFocusEvent* event)
{
    QTableView::focusOutEvent(event);
    viewport()->update();
}
