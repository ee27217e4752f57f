#pragma once
// What both record readers must hold for any input, checked by their
// libFuzzer targets: a refusal keeps nothing and says why; a file taken
// gives FF wherever no record wrote, counts what it covered, and the
// writer's file of the same bytes reads back to them.
#include <cstdint>
#include <cstdlib>
#include <string>
#include "files/RecordFormats.h"

namespace fuzzcheck {

inline void check(bool ok)
{
    if (!ok)
        std::abort();
}

using Reader = records::RecordImage (*)(const uint8_t*, size_t, int);
using Writer = std::string (*)(const uint8_t*, size_t);

inline void readAny(Reader read, Writer write, const uint8_t* data, size_t size, int memoryBytes)
{
    const records::RecordImage image = read(data, size, memoryBytes);
    check(image.bytes.size() == static_cast<size_t>(memoryBytes));
    check(image.covered.size() == static_cast<size_t>(memoryBytes));
    int covered = 0;
    for (int i = 0; i < memoryBytes; ++i) {
        covered += image.covered[static_cast<size_t>(i)];
        if (!image.covered[static_cast<size_t>(i)])
            check(image.bytes[static_cast<size_t>(i)] == 0xFF);
    }
    check(covered == image.coveredCount);
    if (!image.ok()) {
        check(covered == 0 && image.line >= 0 && !records::faultText(image).empty());
        return;
    }
    check(image.line == 0);
    const std::string text = write(image.bytes.data(), image.bytes.size());
    const records::RecordImage again = read(reinterpret_cast<const uint8_t*>(text.data()), text.size(), memoryBytes);
    check(again.ok() && again.coveredCount == memoryBytes && again.bytes == image.bytes);
}

inline void readAnySize(Reader read, Writer write, const uint8_t* data, size_t size)
{
    // The smallest memory and the largest.
    readAny(read, write, data, size, 128);
    readAny(read, write, data, size, 2048);
}
}
