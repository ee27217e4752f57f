#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>
#include "port/Board.h"
#include "port/Ch341aUsb.h"

// A CH341A USB programmer with its 93Cxx adapter in its 25xx socket: CS, CLK
// and DI on D0, D3 and D5, DO read on D7. ORG is the adapter's jumper and
// the supply is always on: no wire for either, and no busy pin.
//
// Each line change becomes an output sub-command and a hold wait, each
// sample a wait for DO and a read, each pause waits of at most 63 us. A send
// cuts them into 32-byte packets of one UIO stream each, several packets per
// OUT transfer, one IN transfer per packet that reads, many transfers in
// flight: a whole run goes in one batch. Every answer must show the driven
// pins (D0, D3, D5) as driven, or nothing of the batch is believed.
class Ch341aBoard : public Board {
public:
    // usb may be null (libusb did not start); usbError then says why.
    explicit Ch341aBoard(std::unique_ptr<UsbBulk> usb, std::string usbError = {});
    ~Ch341aBoard() override;

    const BoardModel& model() const override;
    Open usable() override { return usb_ ? Open::Ok : Open::NoLibrary; }
    std::vector<UsbDevice> list() override;
    Open open(const UsbDevice& device) override;
    std::string openError() const override { return usb_ ? std::string() : usbError_; }
    void close() override;
    void queueLines(uint8_t data) override;
    void queueSample() override;
    void queueWait(int us) override;
    size_t room() const override;
    bool send(std::vector<uint8_t>& samples) override;
    size_t delivered() const override { return delivered_; }
    void sleepMs(int ms) override;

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
    // Stale answers thrown away at the last open.
    int drained() const { return drained_; }

    // Waits in the stream, in microseconds: after each line change (CS set-up
    // and hold, clock high and low times, DI set-up) and before DO is sampled
    // (clock to output delay); the slowest parts at the lowest supply.
    static constexpr uint8_t kHoldUs = 1;
    static constexpr uint8_t kSampleUs = 2;
    // The longest wait one sub-command holds.
    static constexpr int kLongestWaitUs = 0x3F;
    // Packets per OUT transfer and transfers in flight.
    static constexpr int kPacketsPerTransfer = 8;
    static constexpr int kInFlight = 32;

private:
    // Sends `commands` and appends every read's byte to `answers`. False when
    // the device failed; `answers` then holds only what came before, and
    // delivered_ how many sub-commands surely reached the device.
    bool exchange(const std::vector<uint8_t>& commands, std::vector<uint8_t>& answers, size_t& delivered);
    void clearQueue();

    std::unique_ptr<UsbBulk> usb_;
    std::string usbError_;
    bool open_ = false;
    uint8_t pins_ = 0;              // as last put in the stream
    int settledUs_ = 0;             // waited since the last line change
    std::vector<uint8_t> commands_; // sub-commands queued, without stream framing
    std::vector<uint8_t> driven_;   // per queued read: the pins driven then
    std::vector<size_t> itemEnds_;  // per queued item: commands_.size() once queued
    bool linesQueued_ = false;      // a line change waits (for gather = false)
    size_t delivered_ = 0;
    uint64_t outTransfers_ = 0;
    uint64_t inTransfers_ = 0;
    uint64_t batches_ = 0;
    int drained_ = 0;
};

// Cuts sub-commands into packets of one stream each (kStream ... kEnd, at
// most kPacket bytes), `perTransfer` packets per OUT transfer; `transfers`
// gets each OUT transfer's length in bytes. Only the very last packet may be
// short: a short packet ends its transfer.
std::vector<uint8_t> ch341aPackets(const std::vector<uint8_t>& commands, int perTransfer,
                                   std::vector<size_t>& transfers);
