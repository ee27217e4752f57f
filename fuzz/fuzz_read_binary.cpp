// libFuzzer target for the binary buffer reader: any file, both organisations.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <vector>
#include "files/BufferFormats.h"

namespace {
constexpr int32_t kUntouched = 0x7EADBEEF;

void check(bool ok)
{
    if (!ok)
        std::abort();
}

void run(const uint8_t* data, size_t size, bool mode16)
{
    std::array<int32_t, 2048> buffer;
    buffer.fill(kUntouched);
    const int n = readBinary(data, size, buffer.data(), mode16);
    check(n == static_cast<int>(size < 2048 ? size : 2048));
    const int changed = mode16 ? (n + 1) / 2 : n;
    for (int i = 0; i < changed; ++i)
        check(buffer[i] >= 0 && buffer[i] <= (mode16 ? 0xFFFF : 0xFF));
    for (int i = changed; i < 2048; ++i)
        check(buffer[i] == kUntouched);
    if (mode16 && n % 2)
        check((buffer[n / 2] & 0xFF) == (kUntouched & 0xFF) && buffer[n / 2] >> 8 == data[n - 1]);
    // Writing the whole entries back gives the bytes that were read.
    const std::vector<uint8_t> back = writeBinary(buffer.data(), mode16 ? n / 2 : n, mode16);
    check(back.size() == static_cast<size_t>(mode16 ? n / 2 * 2 : n));
    for (size_t i = 0; i < back.size(); ++i)
        check(back[i] == data[i]);
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    run(data, size, true);
    run(data, size, false);
    return 0;
}
