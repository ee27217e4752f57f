#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>
#include "port/Ch341aUsb.h"
#include "port/RawAccess.h"
#include "port/Transaction.h"

// A CH341A USB programmer with its 93Cxx adapter, shown to the port layer as
// the parallel programmer's registers at lines::USB:
// - data register writes drive CS, CLK and DI on D0, D3 and D5; ORG, the
//   supply and the LED have no wire (ORG is a jumper, the supply is always on);
//   the register reads back what was written, as a parallel port's does;
// - status register reads give DO (D7) on the Error bit and a ready Busy bit:
//   the adapter has no busy pin.
//
// The engine's transactions are played whole (player()): each one's line
// changes and DO samples become UIO sub-commands, cut into 32-byte packets
// of one stream each, several packets per OUT transfer, one IN transfer per
// packet that reads, many transfers in flight. A write's status samples
// follow CS rising in the same stream; more polls go in later transfers only
// while the memory is still busy.
//
// The register path (in/out) serves the line tests, the supply buttons and
// the trace: line changes are gathered into one stream, sent when a read
// needs the lines or when CS falls. A read takes two samples in one round
// trip: the port layer always reads twice.
//
// A transfer that fails or an answer that is short or long makes the backend
// failed(): no byte it read since counts, and so does an answer whose driven
// lines (D0, D3, D5) do not read back as driven.
class Ch341aAccess : public RawAccess, public PortDirectory, private wire::TransactionPlayer {
public:
    enum class Claim { None, Ok, NoLibusb, NoDevice, Denied, Busy, NoAnswer, SerialMode };

    // usb may be null (libusb did not start); usbError then says why.
    explicit Ch341aAccess(std::unique_ptr<UsbBulk> usb, std::string usbError = {});
    ~Ch341aAccess() override;

    bool claim(uint16_t base) override;
    void release() override;
    uint8_t in(uint16_t address) override;
    void out(uint16_t address, uint8_t value) override;
    void waitMs(int ms) override;
    std::string name() const override { return "CH341A"; }
    void flush() override;
    bool failed() const override { return failed_; }
    wire::TransactionPlayer* player() override { return this; }
    // ORG is the adapter's jumper.
    bool drivesOrg() const override { return false; }
    PortRefusal refusal() const override;
    std::string describePort(uint16_t base) override;
    std::vector<UsbDevice> usbDevices() override;
    void chooseUsb(int number) override { chosen_ = number; }
    PortDirectory& directory() override { return *this; }

    Claim lastClaim() const { return lastClaim_; }
    // Pins of the adapter (D0 CS, D3 CLK, D5 DI) for a data register byte.
    static uint8_t pinsFor(uint8_t data);

    // false: every line change is sent on its own, the way simpler tools
    // drive the device (for comparison).
    bool gather = true;
    uint64_t outTransfers() const { return outTransfers_; }
    uint64_t inTransfers() const { return inTransfers_; }
    // Batches of transfers sent with several in flight: each is one wait for
    // the bus, whatever the number of transfers it holds.
    uint64_t batches() const { return batches_; }
    // Stale answers thrown away at the last claim.
    int drained() const { return drained_; }

    // Waits in the stream, in microseconds: after each line change (CS set-up
    // and hold, clock high and low times, DI set-up) and before DO is sampled
    // (clock to output delay); the slowest parts at the lowest supply.
    static constexpr uint8_t kHoldUs = 1;
    static constexpr uint8_t kSampleUs = 2;
    // Status polls right after CS rises behind a write, in the instruction's
    // stream; then, while the memory is busy, polls per later transfer and
    // the wait between two of them (about 1 ms of polls per transfer).
    static constexpr int kFirstPolls = 4;
    static constexpr int kPollsPerTransfer = 14;
    static constexpr uint8_t kPollSpacingUs = 63;
    // Packets per OUT transfer and transfers in flight.
    static constexpr int kPacketsPerTransfer = 8;
    static constexpr int kInFlight = 32;

private:
    uint8_t play(const wire::Transaction* run, size_t count, uint8_t data, wire::Outcome* outcomes) override;
    // Sends `commands` (sub-commands without stream framing) in packets and
    // fills `samples` with every read's byte, in order. False when the
    // device failed; `samples` then holds what came before, and `delivered`
    // (when given) how many sub-commands surely reached the device. `driven`
    // (when given): per read, the pins driven then, which it must show.
    bool exchange(const std::vector<uint8_t>& commands, std::vector<uint8_t>& samples, size_t* delivered,
                  const std::vector<uint8_t>* driven = nullptr);
    void setPins(uint8_t pins);
    bool send(int reads, uint8_t* answer);
    void fail();

    std::unique_ptr<UsbBulk> usb_;
    std::string usbError_;
    Claim lastClaim_ = Claim::None;
    int chosen_ = 0;  // usb:N, 0 for the first CH341A that programs
    int plugged_ = 0; // devices listed at the last claim
    bool open_ = false;
    bool failed_ = false;
    uint8_t data_ = 0;
    uint8_t control_ = 0;
    uint8_t pins_ = 0;             // as last put in the stream
    std::vector<uint8_t> pending_; // sub-commands not sent yet
    int spare_ = -1;               // second sample of the last read, while the lines stay
    uint64_t outTransfers_ = 0;
    uint64_t inTransfers_ = 0;
    uint64_t batches_ = 0;
    int drained_ = 0;
};

// Cuts sub-commands into packets of one stream each (kStream ... kEnd, at most
// kPacket bytes); the last `tail` sub-commands (the reads) stay in the last packet.
std::vector<uint8_t> ch341aPackets(const std::vector<uint8_t>& commands, size_t tail);
