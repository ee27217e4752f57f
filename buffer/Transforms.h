#pragma once
#include <random>
#include "buffer/Buffer.h"

// The buffer tools. Each covers the whole range of the organisation, 1024
// words or 2048 bytes, beyond the memory's size too.
namespace transforms {
inline int range(bool mode16)
{
    return mode16 ? kBufferSize / 2 : kBufferSize;
}

void fill(BufferArray& buffer, bool mode16, int32_t value);
void fillZero(BufferArray& buffer, bool mode16);
// 0xFFFF or 0xFF.
void fillOnes(BufferArray& buffer, bool mode16);
// Every entry takes the value of entry `source`, read once before the fill.
void clone(BufferArray& buffer, bool mode16, int source);
// Each entry takes the next draw modulo 65536 (or 256).
void randomFill(BufferArray& buffer, bool mode16, std::mt19937& generator);
// 16-bit: bits 0-7 and 8-15 of each entry exchanged, bits 16-31 kept.
// 8-bit: entries 2i and 2i + 1 exchanged.
void swapBytes(BufferArray& buffer, bool mode16);
// XOR 0xFFFF (or 0xFF).
void complement(BufferArray& buffer, bool mode16);
}
