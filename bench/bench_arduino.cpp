// Whole-memory reads through the Arduino programmer: the real firmware in
// simavr, the simulated memory on its pins, the real backend over a
// pseudo-terminal. The figure is simavr's cycle count at 16 MHz while the
// read runs, the host answering at once (simulated time stands still while
// the firmware waits for the host), so that this machine's load does not
// change it. Limits: 0.03 s for a 93C46, 0.3 s for a 93C86 in 8-bit words.
#include <cstdio>
#include <vector>
#include "microwire/Engine.h"
#include "port/ArduinoAccess.h"
#include "port/Port.h"
#include "sim/SimArduino.h"
#include "sim/SimChips.h"

namespace {
// Seconds of AVR time of one whole read; negative when it failed.
double readSeconds(const char* chip, int words, int addressBits, int wordBits)
{
    SimMemory memory(simChipByName(chip));
    SimArduino board(&memory);
    std::string error;
    if (!board.start(VELKOR_FIRMWARE_ELF, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return -1;
    }
    ArduinoAccess access;
    access.choose(board.device());
    Port port(access);
    Engine engine(port);
    if (!port.DetectPort(lines::USB) || !port.PowerOn())
        return -1;
    std::vector<int32_t> buffer(static_cast<size_t>(words));
    const uint64_t before = board.cycles();
    if (engine.ReadAll(words, addressBits, wordBits, buffer.data()) != 0)
        return -1;
    access.flush();
    const uint64_t after = board.cycles();
    if (board.timingViolations() != 0 || board.overruns() != 0)
        std::fprintf(stderr, "%s: %llu timing violations, %llu overruns\n", chip,
                     static_cast<unsigned long long>(board.timingViolations()),
                     static_cast<unsigned long long>(board.overruns()));
    std::fprintf(stderr, "%s: %llu bytes in, %llu out, %llu round trips\n", chip, (unsigned long long)board.bytesIn(),
                 (unsigned long long)board.bytesOut(), (unsigned long long)access.roundTrips());
    return static_cast<double>(after - before) / 16e6;
}
}

int main()
{
    if (!SimArduino::available()) {
        std::fprintf(stderr, "built without simavr\n");
        return 1;
    }
    const double small = readSeconds("93C46", 64, 6, 16);
    std::printf("read 93C46x16: %.4f s of AVR time (limit 0.03)\n", small);
    const double large = readSeconds("93C86", 2048, 11, 8);
    std::printf("read 93C86x8: %.4f s of AVR time\n", large);
    return small < 0 || large < 0 || small > 0.03 || large > 0.3 ? 1 : 0;
}
