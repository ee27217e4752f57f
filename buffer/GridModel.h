#pragma once
#include <QAbstractTableModel>
#include <QString>
#include "buffer/Buffer.h"
#include "microwire/MemoryTypes.h"

// Every text the buffer grid shows. Columns and rows are grid coordinates:
// the header column and row are 0, data cells start at 1.
namespace gridtext {
constexpr int kDataRows = 128;
inline int dataColumns(bool mode16)
{
    return mode16 ? 8 : 16;
}

// " $00A" or " Adresse $00A".
QString corner(bool mode16, int selectedAddress);
// " $0/8" ... " $7/F", or "$0" ... "$F".
QString columnHeader(bool mode16, int column);
// " $3F8", or " $7F0 à $7FF:".
QString rowHeader(bool mode16, int row);
// " 1234" or "34" for a cell inside the memory, a single space beyond it.
QString cell(bool mode16, int32_t value, bool used);
}

// The grid's data cells over the working buffer. Like a string grid, it shows
// what the last refresh() wrote: the buffer may change meanwhile (a read that
// fails half-way) without the grid following.
// No signals of its own: the core is built without moc.
class GridModel : public QAbstractTableModel {
public:
    GridModel(const BufferArray& buffer, const Geometry& geometry, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // The text of a data cell, grid coordinates (from 1).
    QString cellText(int column, int row) const;
    // A number that stands for the cell's text, for a view that keeps laid-out
    // texts: 0 blank, 1..256 a byte, 257..65792 a word. textOfKey gives the
    // text back.
    int cellKey(int column, int row) const;
    static QString textOfKey(int key);
    static constexpr int kKeyCount = 1 + 256 + 65536;

    bool layout16() const { return layout16_; }
    // Changes the column count (8 or 16 data columns) and the header texts.
    // Columns are added or removed at the right, so the current cell stays.
    void setLayout16(bool mode16);

    // RefreshGrid: rewrites every data cell from the buffer, one change signal.
    void refresh();

    // The corner cell's text; whoever draws the corner repaints it.
    QString cornerText() const { return corner_; }
    void setCornerText(const QString& text) { corner_ = text; }

private:
    const BufferArray& buffer_;
    const Geometry& geometry_;
    bool layout16_ = true;
    // What the last refresh wrote.
    BufferArray shown_;
    int shownCount_ = 0;
    bool shown16_ = true;
    QString corner_;
};
