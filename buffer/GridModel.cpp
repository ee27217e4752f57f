#include "buffer/GridModel.h"

namespace gridtext {
namespace {
QString hexText(unsigned value, int digits)
{
    return QString::number(value, 16).toUpper().rightJustified(digits, QLatin1Char('0'));
}
}

QString corner(bool mode16, int selectedAddress)
{
    return (mode16 ? QStringLiteral(" $") : QStringLiteral(" Adresse $")) + hexText(selectedAddress, 3);
}

QString columnHeader(bool mode16, int column)
{
    if (mode16)
        return QStringLiteral(" $") + hexText(column - 1, 1) + QLatin1Char('/') + hexText(column + 7, 1);
    return QStringLiteral("$") + hexText(column - 1, 1);
}

QString rowHeader(bool mode16, int row)
{
    if (mode16)
        return QStringLiteral(" $") + hexText((row - 1) * 8, 3);
    const unsigned first = (row - 1) * 16;
    return QStringLiteral(" $") + hexText(first, 3) + QStringLiteral(" à $") + hexText(first + 15, 3)
           + QLatin1Char(':');
}

QString cell(bool mode16, int32_t value, bool used)
{
    if (!used)
        return QStringLiteral(" ");
    if (mode16)
        return QLatin1Char(' ') + hexText(static_cast<unsigned>(value) & 0xFFFFu, 4);
    return hexText(static_cast<unsigned>(value) & 0xFFu, 2);
}
}

GridModel::GridModel(const BufferArray& buffer, const Geometry& geometry, QObject* parent)
    : QAbstractTableModel(parent), buffer_(buffer), geometry_(geometry)
{
    layout16_ = geometry.Mode16;
    shown_ = buffer;
    shownCount_ = geometry.WordCount;
    shown16_ = geometry.Mode16;
    corner_ = gridtext::corner(layout16_, 0);
}

int GridModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : gridtext::kDataRows;
}

int GridModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : gridtext::dataColumns(layout16_);
}

QString GridModel::cellText(int column, int row) const
{
    // The cell's address in the grid's present layout; the text as the last
    // refresh wrote it.
    const int a = (row - 1) * gridtext::dataColumns(layout16_) + (column - 1);
    if (a < 0 || a >= kBufferSize)
        return QString();
    return gridtext::cell(shown16_, shown_[a], a < shownCount_);
}

int GridModel::cellKey(int column, int row) const
{
    const int a = (row - 1) * gridtext::dataColumns(layout16_) + (column - 1);
    if (a < 0 || a >= kBufferSize || a >= shownCount_)
        return 0;
    const unsigned v = static_cast<unsigned>(shown_[a]);
    return shown16_ ? 257 + static_cast<int>(v & 0xFFFFu) : 1 + static_cast<int>(v & 0xFFu);
}

QString GridModel::textOfKey(int key)
{
    if (key <= 0)
        return gridtext::cell(true, 0, false);
    if (key <= 256)
        return gridtext::cell(false, key - 1, true);
    return gridtext::cell(true, key - 257, true);
}

QVariant GridModel::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid())
        return QVariant();
    return cellText(index.column() + 1, index.row() + 1);
}

QVariant GridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return QVariant();
    if (orientation == Qt::Horizontal)
        return gridtext::columnHeader(layout16_, section + 1);
    return gridtext::rowHeader(layout16_, section + 1);
}

Qt::ItemFlags GridModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

void GridModel::setLayout16(bool mode16)
{
    if (mode16 == layout16_)
        return;
    const int before = gridtext::dataColumns(layout16_);
    const int after = gridtext::dataColumns(mode16);
    if (after < before) {
        beginRemoveColumns(QModelIndex(), after, before - 1);
        layout16_ = mode16;
        endRemoveColumns();
    } else {
        beginInsertColumns(QModelIndex(), before, after - 1);
        layout16_ = mode16;
        endInsertColumns();
    }
    emit headerDataChanged(Qt::Horizontal, 0, after - 1);
    emit headerDataChanged(Qt::Vertical, 0, gridtext::kDataRows - 1);
}

void GridModel::refresh()
{
    shown_ = buffer_;
    shownCount_ = geometry_.WordCount;
    shown16_ = geometry_.Mode16;
    emit dataChanged(index(0, 0), index(gridtext::kDataRows - 1, columnCount() - 1), {Qt::DisplayRole});
}
