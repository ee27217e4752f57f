#pragma once
#include <QAbstractItemDelegate>
#include <QColor>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QStringList>
#include <QWidget>

class QButtonGroup;
class QRadioButton;

// A titled group of radio buttons laid out in columns, one item selected.
// itemClicked is raised by the user's choice only; setItemIndex is silent.
// Tab stops once in the group, on the selected item.
class RadioGroup : public QGroupBox {
    Q_OBJECT
public:
    RadioGroup(const QString& title, const QStringList& items, int columns, QWidget* parent);

    int itemIndex() const;
    void setItemIndex(int index);
    QRadioButton* item(int index) const;
    int count() const;

signals:
    void itemClicked(int index);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutItems();
    void tabToSelected();

    QButtonGroup* group_;
    int columns_;
};

// A separator drawn as a single sunken line on its left edge.
class Bevel : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A fixed-size, centred, bold static text with a sunken border and its own
// background and text colours.
class StaticText : public QLabel {
    Q_OBJECT
public:
    StaticText(const QString& text, const QColor& background, const QColor& foreground, QWidget* parent);

    void setBackground(const QColor& colour);
    void setForeground(const QColor& colour);
    QColor background() const;
    QColor foreground() const;
    // Shows `text` in the control's own font, or in a smaller one when the
    // text would not fit at that size, never below `smallestPixels`.
    void setTextFitted(const QString& text, int smallestPixels);

signals:
    void doubleClicked();

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    QFont ownFont_;
    bool haveOwnFont_ = false;
};

// A plain progress bar: a sunken well filled from the left. Cheap to paint,
// since a whole-memory write paints each position as it is set.
class FlatProgressBar : public QProgressBar {
public:
    explicit FlatProgressBar(QWidget* parent = nullptr);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

// Keeps another delegate's drawing and gives every row the same height: the
// items of a drop-down list, whatever the style's own spacing.
class FixedRowHeight : public QAbstractItemDelegate {
public:
    FixedRowHeight(QAbstractItemDelegate* drawing, int height, QObject* parent);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    QAbstractItemDelegate* drawing_;
    int height_;
};
