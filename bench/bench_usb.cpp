// USB round trips of a whole 93C86 read in 8-bit organisation through the
// CH341A backend and the simulated device: gathered into one stream per read
// (the backend's way) against one transfer per line change and per read (the
// way simpler tools drive the device). Prints transfers per word and the time
// they stand for at 1 ms per round trip.
#include <cstdio>
#include <vector>
#include "microwire/Engine.h"
#include "microwire/MemoryTypes.h"
#include "port/Ch341aAccess.h"
#include "port/Port.h"
#include "sim/SimCh341a.h"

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
    return gathered.ok && each.ok ? 0 : 1;
}
