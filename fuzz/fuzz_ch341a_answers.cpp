// libFuzzer target for the CH341A board's handling of what the device sends
// back (port/Ch341aBoard behind port/BoardAccess): any IN answer (length and
// bytes) and any failing transfer, under the engine's word reads and writes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include "BoardAnswersCheck.h"
#include "port/Ch341aAccess.h"

namespace {
using fuzzcheck::check;

// A device whose answers come from the fuzzer's bytes. Each transfer takes
// one control byte: bit 7 fails an OUT, bit 6 fails an IN, the low bits give
// the IN answer's length; the answer's bytes follow.
class ScriptedDevice : public UsbBulk {
public:
    ScriptedDevice(const uint8_t* data, size_t size) : script_(data, size) {}

    std::vector<UsbDevice> list() override { return {{"CH341A", "", 1, 2, 0x1a86, 0x5512, true, false, "", ""}}; }
    Open open(const UsbDevice&) override { return Open::Ok; }
    void close() override {}
    int bulkOut(const uint8_t* data, int length) override
    {
        // What the backend sends is always well formed, whatever came back.
        check(length > 0);
        for (int at = 0; at < length; at += ch341a::kPacket) {
            const int end = std::min(length, at + ch341a::kPacket);
            check(end - at == ch341a::kPacket || end == length);
            check(data[at] == ch341a::kStream && data[end - 1] == ch341a::kEnd);
            for (int i = at + 1; i < end - 1; ++i)
                check(data[i] != ch341a::kEnd && data[i] != ch341a::kStream);
        }
        control_ = script_.next();
        return (control_ & 0x80) ? -1 : length;
    }
    int bulkIn(uint8_t* data, int capacity) override
    {
        if (control_ & 0x40)
            return -1;
        const int length = std::min<int>(control_ & 0x3F, capacity);
        for (int i = 0; i < length; ++i)
            data[i] = script_.next();
        return length;
    }
    int drain() override { return 0; }
    void sleepMs(int) override {}

private:
    fuzzcheck::Script script_;
    uint8_t control_ = 0;
};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Ch341aAccess access(std::make_unique<ScriptedDevice>(data, size));
    fuzzcheck::driveEngine(access, 4, false);
    return 0;
}
