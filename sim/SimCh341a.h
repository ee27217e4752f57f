#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <vector>
#include "port/Ch341aUsb.h"
#include "sim/SimMemory.h"

// A CH341A with its 93Cxx adapter, as the USB bus shows it. Every bulk OUT
// transfer is cut into 32-byte packets, each one UIO stream that must open
// with 0xAB and close with 0x20; the sub-commands set directions and outputs,
// wait, or read D0-D7 into the IN queue. The memory's pins follow the adapter:
// CS on D0, CLK on D3, DI on D5, DO on D7 (high when undriven: the CH341A's
// pull-up), ORG on the jumper, the supply always on.
//
// Virtual time: sub-commands take none, a 0xC0|n wait takes n us, and each
// OUT transfer one USB frame (1 ms). Line changes closer than the memory's
// timing allows are counted, not refused.
class SimCh341a : public Ch341aUsb {
public:
    // memory: the chip in the socket, owned elsewhere; nullptr for an empty socket.
    explicit SimCh341a(SimMemory* memory);

    std::vector<Ch341aDevice> list() override;
    Open open(const Ch341aDevice& device) override;
    void close() override;
    int bulkOut(const uint8_t* data, int length) override;
    int bulkIn(uint8_t* data, int capacity) override;
    void sleepMs(int ms) override { now_ += static_cast<uint64_t>(ms) * 1000; }

    // Knobs.
    bool plugged = true;
    bool denied = false;       // the device node is not ours (no udev rule)
    bool busy = false;         // another program holds the interface
    bool orgJumperHigh = true; // the adapter's ORG jumper: 16-bit organisation
    bool chipPresent = true;
    bool answerShort = false;   // the IN transfer loses its last byte
    bool answerLong = false;    // ... or brings one too many
    bool answerGarbled = false; // ... or shows lines other than those driven
    bool transfersFail = false; // every transfer fails: pulled out mid-run
    // The four faults above strike only once this many OUT transfers were made.
    uint64_t faultAfterTransfers = 0;

    static constexpr Ch341aDevice kDevice{3, 7};
    static constexpr uint64_t kFrameUs = 1000;
    static constexpr uint64_t kMinHoldUs = 1;   // between two line changes
    static constexpr uint64_t kMinSampleUs = 2; // from a line change to a read of DO

    uint64_t now() const { return now_; }
    bool isOpen() const { return open_; }
    uint64_t outTransfers() const { return outTransfers_; }
    uint64_t packets() const { return packets_; }
    uint64_t reads() const { return reads_; }
    uint64_t timingViolations() const { return timingViolations_; }
    // Streams that were not well formed, and the first fault seen.
    uint64_t protocolErrors() const { return protocolErrors_; }
    const std::string& firstProtocolError() const { return firstError_; }
    uint8_t directions() const { return directions_; }
    // Levels on D0-D7 as a read would return them.
    uint8_t levels() const;

private:
    void packet(const uint8_t* data, int length);
    void output(uint8_t value);
    void protocolError(const std::string& what);
    bool faulty() const { return outTransfers_ > faultAfterTransfers; }

    SimMemory* memory_;
    bool open_ = false;
    uint64_t now_ = 0;
    uint64_t lastChange_ = 0;
    uint8_t directions_ = 0;
    uint8_t latch_ = 0;
    std::deque<uint8_t> answer_;
    uint64_t outTransfers_ = 0;
    uint64_t packets_ = 0;
    uint64_t reads_ = 0;
    uint64_t timingViolations_ = 0;
    uint64_t protocolErrors_ = 0;
    std::string firstError_;
};
