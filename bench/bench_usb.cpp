// USB round trips of a whole 93C86 read in 8-bit organisation through the
// CH341A backend and the simulated device: gathered into one stream per read
// (the backend's way) against one transfer per line change and per read (the
// way simpler tools drive the device). Prints transfers per word and the time
// they stand for at 1 ms per round trip. Then the same read through the FTDI
// backend and the simulated FT232H (MPSSE) and FT232R (synchronous bit-bang),
// each held to its ceiling of round trips per word.
#include <cstdio>
#include <string>
#include <utility>
#include <vector>
#include "microwire/Engine.h"
#include "microwire/MemoryTypes.h"
#include "port/Ch341aAccess.h"
#include "port/FtdiAccess.h"
#include "port/Port.h"
#include "sim/SimCh341a.h"
#include "sim/SimFtdi.h"

namespace {
struct Figures {
    uint64_t out = 0;
    uint64_t in = 0;
    uint64_t packets = 0;
    bool ok = false;
};

Figures readAll(bool gather)
{
    constexpr int type = 5; // 93C86
    const MemoryTypeInfo& info = kMemoryTypes[type];
    SimMemory memory(type);
    std::vector<uint8_t> content(memory.bytes().size());
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<uint8_t>(i * 7 + 3);
    memory.setBytes(content);
    auto* device = new SimCh341a(&memory);
    device->orgJumperHigh = false;
    Ch341aAccess access{std::unique_ptr<Ch341aUsb>(device)};
    access.gather = gather;
    Port port(access);
    Engine engine(port);
    Figures f;
    if (!port.DetectPort(lines::USB) || !port.PowerOn())
        return f;
    const uint64_t out0 = access.outTransfers(), in0 = access.inTransfers(), packets0 = device->packets();
    std::vector<int32_t> buffer(info.words8);
    f.ok = engine.ReadAll(info.words8, info.addressBits8, 8, buffer.data()) == 0 && device->protocolErrors() == 0
           && device->timingViolations() == 0;
    for (int i = 0; f.ok && i < info.words8; ++i)
        f.ok = buffer[i] == content[i];
    f.out = access.outTransfers() - out0;
    f.in = access.inTransfers() - in0;
    f.packets = device->packets() - packets0;
    return f;
}

Figures readAllFtdi(FtdiChip chip)
{
    constexpr int type = 5; // 93C86
    const MemoryTypeInfo& info = kMemoryTypes[type];
    SimMemory memory(type);
    std::vector<uint8_t> content(memory.bytes().size());
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<uint8_t>(i * 7 + 3);
    memory.setBytes(content);
    auto* device = new SimFtdi(chip, &memory);
    FtdiAccess access{std::unique_ptr<Libftdi>(device)};
    access.choose(device->device());
    Port port(access);
    Engine engine(port);
    Figures f;
    if (!port.DetectPort(lines::USB) || !port.PowerOn())
        return f;
    const uint64_t trips0 = access.roundTrips();
    std::vector<int32_t> buffer(info.words8);
    f.ok = engine.ReadAll(info.words8, info.addressBits8, 8, buffer.data()) == 0 && device->protocolErrors() == 0
           && device->timingViolations() == 0;
    for (int i = 0; f.ok && i < info.words8; ++i)
        f.ok = buffer[i] == content[i];
    f.out = access.roundTrips() - trips0;
    f.in = f.out;
    return f;
}

void print(const char* label, const Figures& f, int words)
{
    const double perWord = double(f.out) / words;
    std::printf("%-34s %s  OUT %7llu  IN %7llu  packets %7llu  round trips/word %5.2f  at 1 ms: %6.1f s\n", label,
                f.ok ? "ok  " : "FAIL", static_cast<unsigned long long>(f.out), static_cast<unsigned long long>(f.in),
                static_cast<unsigned long long>(f.packets), perWord, f.out / 1000.0);
}
}

int main()
{
    const int words = kMemoryTypes[5].words8;
    std::printf("93C86, 8-bit organisation, %d words read whole\n", words);
    const Figures gathered = readAll(true);
    const Figures each = readAll(false);
    print("one stream per read (backend)", gathered, words);
    print("one transfer per change and read", each, words);
    // The FTDI boards: a whole batch per write, cut only by the chip's buffer.
    bool ftdiOk = true;
    for (auto [chip, ceiling] : {std::pair{FtdiChip::FT232H, 0.05}, std::pair{FtdiChip::FT232R, 0.5}}) {
        Figures f = readAllFtdi(chip);
        const double perWord = double(f.out) / words;
        f.ok = f.ok && perWord <= ceiling;
        const std::string label = std::string(ftdiChipName(chip)) + " (at most " + std::to_string(ceiling).substr(0, 4)
                                  + " per word)";
        print(label.c_str(), f, words);
        ftdiOk = ftdiOk && f.ok;
    }
    return gathered.ok && each.ok && ftdiOk ? 0 : 1;
}
