#pragma once
#include <array>
#include <cstdint>

constexpr int kBufferSize = 2048;
using BufferArray = std::array<int32_t, kBufferSize>;

// The working buffer: in 16-bit organisation entries 0..1023 hold words,
// in 8-bit organisation entries 0..2047 hold bytes; word i is bytes 2i (high)
// and 2i + 1 (low).
struct BufferState {
    BufferArray Buffer;
    int SelectedAddress = 0;

    BufferState() { Buffer.fill(0xFFFF); }
};
