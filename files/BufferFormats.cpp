#include "files/BufferFormats.h"
#include "microwire/Report.h"

std::vector<uint8_t> writeBinary(const int32_t* buffer, int wordCount, bool mode16)
{
    std::vector<uint8_t> out;
    out.reserve(static_cast<size_t>(wordCount) * (mode16 ? 2 : 1));
    for (int i = 0; i < wordCount; ++i) {
        if (mode16)
            out.push_back(static_cast<uint8_t>(buffer[i] >> 8));
        out.push_back(static_cast<uint8_t>(buffer[i]));
    }
    return out;
}

int readBinary(const uint8_t* data, size_t size, int32_t* buffer, bool mode16)
{
    const int n = static_cast<int>(size < 2048 ? size : 2048);
    if (mode16) {
        for (int k = 0; k < n / 2; ++k)
            buffer[k] = data[2 * k] * 256 + data[2 * k + 1];
        if (n % 2)
            buffer[(n - 1) / 2] = data[n - 1] * 256 + (buffer[(n - 1) / 2] & 0xFF);
    } else {
        for (int k = 0; k < n; ++k)
            buffer[k] = data[k];
    }
    return n;
}

std::string writeHexText(const int32_t* buffer, int wordCount, bool mode16)
{
    std::string out;
    const int perLine = mode16 ? 8 : 16;
    for (int k = 0; k < wordCount; ++k) {
        out += hex(static_cast<unsigned>(buffer[k]) & (mode16 ? 0xFFFFu : 0xFFu), mode16 ? 4 : 2);
        out += ' ';
        if (k % perLine == perLine - 1)
            out += "\r\n";
    }
    return out;
}

int readHexText(const uint8_t* data, size_t size, int32_t* buffer, bool mode16)
{
    int n = 0;
    const int digitsPerEntry = mode16 ? 4 : 2;
    for (size_t i = 0; i < size && n < 4096; ++i) {
        const uint8_t c = data[i];
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else
            continue;
        const int entry = n / digitsPerEntry;
        const int shift = 4 * (digitsPerEntry - 1 - n % digitsPerEntry);
        buffer[entry] = (buffer[entry] & ~(0xF << shift)) + (d << shift);
        ++n;
    }
    return n;
}
