// libFuzzer target for the FTDI backend's handling of what the chip sends
// back: any answer (length and bytes) and any failing write or read, under
// the engine's word reads, whole-memory reads and writes, in MPSSE and in
// synchronous bit-bang.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>
#include <vector>
#include "BoardAnswersCheck.h"
#include "port/FtdiAccess.h"

namespace {
using fuzzcheck::check;

// A chip whose answers come from the fuzzer's bytes. The first byte picks
// the chip (bit 0: FT232R, else FT232H). Each write takes one control byte:
// bit 7 fails the write, bit 6 fails the reads that follow, the low bits
// give how many answer bytes follow it.
class ScriptedChip : public Libftdi {
public:
    ScriptedChip(const uint8_t* data, size_t size) : script_(data, size)
    {
        device_.chip = (script_.next() & 1) ? FtdiChip::FT232R : FtdiChip::FT232H;
        device_.serial = "FUZZ";
    }

    const FtdiDevice& device() const { return device_; }
    std::vector<FtdiDevice> list() override { return {device_}; }
    Open open(const FtdiDevice&) override { return Open::Ok; }
    void close() override {}
    bool setBitmode(uint8_t, uint8_t) override { return true; }
    bool setBaudrate(int) override { return true; }
    bool setLatencyTimer(uint8_t) override { return true; }
    bool purge() override
    {
        answer_.clear();
        return true;
    }
    int write(const uint8_t*, int length) override
    {
        check(length > 0);
        control_ = script_.next();
        if (control_ & 0x80)
            return -1;
        for (int i = 0; i < (control_ & 0x3F); ++i)
            answer_.push_back(script_.next());
        return length;
    }
    int read(uint8_t* data, int capacity) override
    {
        if (control_ & 0x40)
            return -1;
        const int n = std::min<int>(capacity, static_cast<int>(answer_.size()));
        for (int i = 0; i < n; ++i) {
            data[i] = answer_.front();
            answer_.pop_front();
        }
        return n;
    }
    void sleepMs(int) override {}

private:
    fuzzcheck::Script script_;
    uint8_t control_ = 0;
    std::deque<uint8_t> answer_;
    FtdiDevice device_;
};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto chip = std::make_unique<ScriptedChip>(data, size);
    FtdiAccess access(std::move(chip));
    access.chooseUsb(1);
    fuzzcheck::driveEngine(access, 3, true);
    return 0;
}
