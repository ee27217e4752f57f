#include "buffer/Organisation.h"

namespace organisation {

void toWords(BufferArray& buffer)
{
    // Ascending: word i is written after bytes 2i and 2i + 1 were read, and no
    // later word needs an entry below 2i + 2.
    for (int i = 0; i < kBufferSize / 2; ++i)
        buffer[i] = buffer[2 * i] * 256 + buffer[2 * i + 1];
}

void toBytes(BufferArray& buffer)
{
    // Descending: word i is read before bytes 2i and 2i + 1, which lie at or
    // above i, are written.
    for (int i = kBufferSize / 2 - 1; i >= 0; --i) {
        const int32_t v = buffer[i];
        buffer[2 * i] = (v & 0xFF00) >> 8;
        buffer[2 * i + 1] = v & 0xFF;
    }
}
}
