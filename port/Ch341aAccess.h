#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>
#include "port/Ch341aUsb.h"
#include "port/RawAccess.h"

// A CH341A USB programmer with its 93Cxx adapter, shown to the port layer as
// the parallel programmer's registers at lines::USB:
// - data register writes drive CS, CLK and DI on D0, D3 and D5; ORG, the
//   supply and the LED have no wire (ORG is a jumper, the supply is always on);
//   the register reads back what was written, as a parallel port's does;
// - status register reads give DO (D7) on the Error bit and a ready Busy bit:
//   the adapter has no busy pin.
//
// Line changes are gathered into one UIO stream, sent when a read needs the
// lines (one round trip carrying the read) or when CS falls (a transaction
// ends). A read takes two samples in one round trip: the port layer always
// reads twice and the second read is served from the second sample unless a
// line moved in between.
//
// A transfer that fails or an answer that is short, long or does not show the
// lines we drive makes the backend failed(): no byte it read since counts.
class Ch341aAccess : public RawAccess {
public:
    enum class Claim { None, Ok, NoLibusb, NoDevice, Denied, Busy, NoAnswer };

    // usb may be null (libusb did not start); usbError then says why.
    explicit Ch341aAccess(std::unique_ptr<Ch341aUsb> usb, std::string usbError = {});
    ~Ch341aAccess() override;

    bool claim(uint16_t base) override;
    void release() override;
    uint8_t in(uint16_t address) override;
    void out(uint16_t address, uint8_t value) override;
    void waitMs(int ms) override;
    std::string name() const override { return "CH341A"; }
    void flush() override;
    bool failed() const override { return failed_; }
    PortRefusal refusal() const override;
    std::string describePort(uint16_t base) override;

    Claim lastClaim() const { return lastClaim_; }
    // Pins of the adapter (D0 CS, D3 CLK, D5 DI) for a data register byte.
    static uint8_t pinsFor(uint8_t data);

    // false: every line change is sent on its own, the way simpler tools
    // drive the device (for comparison).
    bool gather = true;
    uint64_t outTransfers() const { return outTransfers_; }
    uint64_t inTransfers() const { return inTransfers_; }

    // Waits in the stream, in microseconds: after each line change (CS set-up
    // and hold, clock high and low times, DI set-up) and before DO is sampled
    // (clock to output delay); the slowest parts at the lowest supply.
    static constexpr uint8_t kHoldUs = 1;
    static constexpr uint8_t kSampleUs = 2;

private:
    void setPins(uint8_t pins);
    bool send(int reads, uint8_t* answer);
    void fail();

    std::unique_ptr<Ch341aUsb> usb_;
    std::string usbError_;
    Claim lastClaim_ = Claim::None;
    bool open_ = false;
    bool failed_ = false;
    uint8_t data_ = 0;
    uint8_t control_ = 0;
    uint8_t pins_ = 0;             // as last put in the stream
    std::vector<uint8_t> pending_; // sub-commands not sent yet
    int spare_ = -1;               // second sample of the last read, while the lines stay
    uint64_t outTransfers_ = 0;
    uint64_t inTransfers_ = 0;
};

// Cuts sub-commands into packets of one stream each (kStream ... kEnd, at most
// kPacket bytes); the last `tail` sub-commands (the reads) stay in the last packet.
std::vector<uint8_t> ch341aPackets(const std::vector<uint8_t>& commands, size_t tail);
