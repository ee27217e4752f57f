#pragma once
#include "buffer/Buffer.h"

// Switching between the 16-bit and the 8-bit view of the same memory image.
// Word i is bytes 2i (high) and 2i + 1 (low). Both conversions cover the
// whole buffer, whatever the memory's size.
namespace organisation {
// 2048 bytes -> 1024 words; entries 1024..2047 keep their byte values.
void toWords(BufferArray& buffer);
// 1024 words -> 2048 bytes.
void toBytes(BufferArray& buffer);

// Grid column (data columns counted from 1) of the word holding the byte in
// 8-bit column `column`, and of the high byte of the word in 16-bit column.
inline int columnFor16(int column)
{
    return (column - 1) / 2 + 1;
}
inline int columnFor8(int column)
{
    return (column - 1) * 2 + 1;
}

// The address of the data cell in grid column `column`, row `row` (the header
// column and row are 0).
inline int cellAddress(bool mode16, int column, int row)
{
    return mode16 ? row * 8 + column - 9 : row * 16 + column - 17;
}
// The grid column and row of the data cell of `address`.
inline int addressColumn(bool mode16, int address)
{
    return address % (mode16 ? 8 : 16) + 1;
}
inline int addressRow(bool mode16, int address)
{
    return address / (mode16 ? 8 : 16) + 1;
}
}
