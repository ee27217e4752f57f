#pragma once
// What a board's backend must hold whatever its device sends back, checked
// by driving the engine over it: a claim refused leaves no port, each result
// is a code the engine knows, a word comes only from a device that answered
// properly to the end, and a device lost on the way is the port's error.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>
#include "microwire/Engine.h"
#include "port/Port.h"
#include "port/RawAccess.h"

namespace fuzzcheck {

inline void check(bool ok)
{
    if (!ok)
        std::abort();
}

// The fuzzer's bytes, taken one at a time by a scripted device; zeros once
// they are used up.
class Script {
public:
    Script(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint8_t next() { return at_ < size_ ? data_[at_++] : 0; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// A result of the engine's: `code` within its codes, -1 once the port failed.
inline void checkCode(const RawAccess& access, int code)
{
    check(code <= 0 && code >= -5);
    if (access.failed())
        check(code == -1);
}

// `rounds` word reads and writes in both organisations, with a whole read
// of 300 words in each round when `readAll`.
inline void driveEngine(RawAccess& access, int rounds, bool readAll)
{
    Port port(access);
    Engine engine(port);
    if (!port.DetectPort(lines::USB)) {
        // The presence test reads the pins back: a device that answered
        // wrongly there is already a lost device.
        check(port.PortBase == 0);
        return;
    }
    port.PowerOn();
    std::vector<int32_t> buffer(300, -7);
    for (int round = 0; round < rounds; ++round) {
        const bool mode16 = round % 2 == 0;
        const int word = engine.ReadWord(round, mode16 ? 6 : 7, mode16 ? 16 : 8);
        if (word >= 0)
            check(!access.failed() && word <= (mode16 ? 0xFFFF : 0xFF));
        else
            checkCode(access, word);
        if (readAll)
            checkCode(access, engine.ReadAll(300, 9, 8, buffer.data()));
        checkCode(access, engine.WriteWord(6, round, 16, 0x1234));
    }
}

}
