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

    horizontalHeader()->setFixedHeight(kRowHeight);
    verticalHeader()->setDefaultSectionSize(kRowHeight);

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

void GridView::setBackgroundColour(const QColor& colour)
{
    QPalette pal = viewport()->palette();
    pal.setColor(QPalette::Base, colour);
    viewport()->setPalette(pal);
    viewport()->repaint();
}

QColor GridView::backgroundColour() const
{
    return viewport()->palette().color(QPalette::Base);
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
        horizontalHeader()->setFont(font());
        verticalHeader()->setFont(font());
    }
}

void GridView::paintCorner()
{
    QPainter painter(corner_);
    paintFixedCell(&painter, this, corner_->rect(), model_->cornerText());
}
