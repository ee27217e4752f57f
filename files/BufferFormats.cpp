#include "files/BufferFormats.h"
#include "microwire/Results.h"

std::vector<uint8_t> writeBinary(const int32_t* buffer, int wordCount, bool mode16)
{
    std::vector<uint8_t> out;
    if (wordCount <= 0)
        return out;
    out.reserve(static_cast<size_t>(wordCount) * (mode16 ? 2 : 1));
    for (int i = 0; i < wordCount; ++i) {
        const uint32_t e = static_cast<uint32_t>(buffer[i]);
        if (mode16)
            out.push_back(static_cast<uint8_t>(e >> 8));
        out.push_back(static_cast<uint8_t>(e));
    }
    return out;
}

int readBinary(const uint8_t* data, size_t size, int32_t* buffer, bool mode16)
{
    const int n = static_cast<int>(size < kMaxFileBytes ? size : kMaxFileBytes);
    if (mode16) {
        for (int k = 0; k < n / 2; ++k)
            buffer[k] = data[2 * k] * 256 + data[2 * k + 1];
        if (n % 2) {
            int32_t& e = buffer[(n - 1) / 2];
            e = data[n - 1] * 256 + (e & 0xFF);
        }
    } else {
        for (int k = 0; k < n; ++k)
            buffer[k] = data[k];
    }
    return n;
}

std::string writeHexText(const int32_t* buffer, int wordCount, bool mode16)
{
    std::string out;
    if (wordCount <= 0)
        return out;
    const int perLine = mode16 ? 8 : 16;
    out.reserve(static_cast<size_t>(wordCount) * (mode16 ? 5 : 3) + static_cast<size_t>(wordCount / perLine + 1) * 2);
    for (int k = 0; k < wordCount; ++k) {
        out += hex(static_cast<uint32_t>(buffer[k]) & (mode16 ? 0xFFFFu : 0xFFu), mode16 ? 4 : 2);
        out += ' ';
        if (k % perLine == perLine - 1)
            out += "\r\n";
    }
    return out;
}

size_t collectHexDigits(const uint8_t* data, size_t size, std::vector<uint8_t>& digits, size_t limit)
{
    size_t i = 0;
    while (i < size && digits.size() < limit) {
        const int d = hexDigitValue(data[i++]);
        if (d >= 0)
            digits.push_back(static_cast<uint8_t>(d));
    }
    return i;
}

void placeHexDigits(const uint8_t* digits, size_t count, int32_t* buffer, bool mode16)
{
    if (count > static_cast<size_t>(kMaxHexDigits))
        count = kMaxHexDigits;
    // A digit replaces its own nibble and drops any bits above the entry's
    // 16 (or 8) bits; the other nibbles keep their value.
    static const int32_t keep16[4] = {0x0FFF, 0xF0FF, 0xFF0F, 0xFFF0};
    static const int32_t keep8[2] = {0x0F, 0xF0};
    for (size_t k = 0; k < count; ++k) {
        const int32_t d = digits[k] & 0xF;
        if (mode16) {
            const int pos = static_cast<int>(k % 4);
            int32_t& e = buffer[k / 4];
            e = (e & keep16[pos]) + (d << (4 * (3 - pos)));
        } else {
            const int pos = static_cast<int>(k % 2);
            int32_t& e = buffer[k / 2];
            e = (e & keep8[pos]) + (d << (4 * (1 - pos)));
        }
    }
}

int readHexText(const uint8_t* data, size_t size, int32_t* buffer, bool mode16)
{
    std::vector<uint8_t> digits;
    digits.reserve(kMaxHexDigits);
    collectHexDigits(data, size, digits);
    placeHexDigits(digits.data(), digits.size(), buffer, mode16);
    return static_cast<int>(digits.size());
}
