#include "buffer/Transforms.h"
#include <utility>

namespace transforms {

void fill(BufferArray& buffer, bool mode16, int32_t value)
{
    const int n = range(mode16);
    for (int i = 0; i < n; ++i)
        buffer[i] = value;
}

void fillZero(BufferArray& buffer, bool mode16)
{
    fill(buffer, mode16, 0);
}

void fillOnes(BufferArray& buffer, bool mode16)
{
    fill(buffer, mode16, mode16 ? 0xFFFF : 0xFF);
}

void clone(BufferArray& buffer, bool mode16, int source)
{
    const int32_t value = buffer[source];
    fill(buffer, mode16, value);
}

void randomFill(BufferArray& buffer, bool mode16, std::mt19937& generator)
{
    const int n = range(mode16);
    const uint32_t modulus = mode16 ? 65536u : 256u;
    for (int i = 0; i < n; ++i)
        buffer[i] = static_cast<int32_t>(generator() % modulus);
}

void swapBytes(BufferArray& buffer, bool mode16)
{
    if (mode16) {
        for (int i = 0; i < kBufferSize / 2; ++i) {
            const uint32_t v = static_cast<uint32_t>(buffer[i]);
            buffer[i] = static_cast<int32_t>((v & 0xFFFF0000u) | ((v & 0xFFu) << 8) | ((v >> 8) & 0xFFu));
        }
    } else {
        for (int i = 0; i < kBufferSize; i += 2)
            std::swap(buffer[i], buffer[i + 1]);
    }
}

void complement(BufferArray& buffer, bool mode16)
{
    const int n = range(mode16);
    const int32_t mask = mode16 ? 0xFFFF : 0xFF;
    for (int i = 0; i < n; ++i)
        buffer[i] ^= mask;
}
}
