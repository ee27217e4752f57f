// libFuzzer target for the hex text reader: any bytes, both organisations.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include "files/BufferFormats.h"

namespace {
constexpr int32_t kUntouched = 0x7EADBEEF;

void check(bool ok)
{
    if (!ok)
        std::abort();
}

bool isHexDigit(uint8_t c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

void run(const uint8_t* data, size_t size, bool mode16)
{
    size_t digits = 0;
    for (size_t i = 0; i < size; ++i)
        digits += isHexDigit(data[i]);

    std::array<int32_t, 2048> buffer;
    buffer.fill(kUntouched);
    const int n = readHexText(data, size, buffer.data(), mode16);
    check(n == static_cast<int>(digits < 4096 ? digits : 4096));
    const int per = mode16 ? 4 : 2;
    const int changed = (n + per - 1) / per;
    for (int i = 0; i < changed; ++i)
        check(buffer[i] >= 0 && buffer[i] <= (mode16 ? 0xFFFF : 0xFF));
    for (int i = changed; i < 2048; ++i)
        check(buffer[i] == kUntouched);

    // The writer's text of the complete entries reads back to the same entries.
    const int whole = n / per;
    const std::string text = writeHexText(buffer.data(), whole, mode16);
    std::array<int32_t, 2048> again;
    again.fill(kUntouched);
    check(readHexText(reinterpret_cast<const uint8_t*>(text.data()), text.size(), again.data(), mode16) == whole * per);
    for (int i = 0; i < whole; ++i)
        check(again[i] == buffer[i]);
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    run(data, size, true);
    run(data, size, false);
    return 0;
}
