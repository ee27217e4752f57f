#pragma once
#include <QColor>
#include <QStaticText>
#include <unordered_map>
#include <QTableView>
#include "buffer/GridModel.h"

class QAbstractButton;

// The buffer grid SGB: a string grid with a fixed header row and column, the
// corner cell showing the selected address. Columns and rows in the public
// interface are grid coordinates (header 0, data cells from 1).
class GridView : public QTableView {
    Q_OBJECT
public:
    explicit GridView(GridModel* model, QWidget* parent = nullptr);

    GridModel* gridModel() const { return model_; }

    int currentColumn() const;
    int currentRow() const;
    // Makes the cell current and selected; raises cellSelected when it moves.
    void setCurrentCell(int column, int row);

    // Width of the data columns; the header column has its own.
    void setDataColumnWidth(int width);
    int dataColumnWidth() const;
    void setHeaderColumnWidth(int width);
    int headerColumnWidth() const;

    QString cornerText() const { return model_->cornerText(); }
    void setCornerText(const QString& text);

    // Background of the data area. With `now`, painted before returning: a
    // busy cue must show although no event loop runs during the command.
    void setBackgroundColour(const QColor& colour, bool now = true);
    QColor backgroundColour() const;

    static constexpr int kRowHeight = 17;
    static constexpr int kInitialHeaderWidth = 56;

signals:
    // The current cell moved to a data cell, by mouse, keyboard or program.
    void cellSelected(int column, int row);
    void dblClicked();
    // A typed character; Enter comes as 13.
    void keyPressed(char key);

protected:
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // A string grid does not jump to a cell by typing its text.
    void keyboardSearch(const QString&) override {}
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    // The focus frame of the current cell comes and goes with the focus.
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    // The data cells drawn in one pass: the busy colours are painted while a
    // command waits, so this is kept cheap.
    void paintEvent(QPaintEvent* event) override;

private:
    void paintCorner();
    const QStaticText& staticText(int key);

    GridModel* model_;
    QAbstractButton* corner_ = nullptr;
    // Laid-out cell texts by the model's cell key: shaping each text at every
    // paint is what costs. Only the keys shown are kept: a slot for every
    // possible key would cost a megabyte before anything is drawn.
    std::unordered_map<int, QStaticText> texts_;
    QColor background_;
};
