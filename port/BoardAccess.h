#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>
#include "port/Board.h"
#include "port/RawAccess.h"
#include "port/Transaction.h"

// Boards behind the parallel programmer's registers at lines::USB, written
// once for every kind:
// - data register writes are line states, queued and sent when a read needs
//   the lines or when CS falls; the data and control registers read back
//   what was written; a status read gives DO on Error and a ready Busy (no
//   board has a busy wire), two samples per round trip while the lines stay;
// - the engine's transactions are queued whole, as many as the board has
//   room for, sent, then judged from the samples as the parallel port would
//   have played them; after a stop the lines go back where it would have
//   left them. A transaction with a completion wait is sent up to its wait
//   with the first polls behind, then polled a round trip at a time.
// The boards are numbered in the order given, then as each lists them
// (usb:N). A board that must be named is never opened unless it was.
class BoardAccess : public RawAccess, public PortDirectory, private wire::TransactionPlayer {
public:
    explicit BoardAccess(std::vector<std::unique_ptr<Board>> boards);
    ~BoardAccess() override;

    bool claim(uint16_t base) override;
    void release() override;
    uint8_t in(uint16_t address) override;
    void out(uint16_t address, uint8_t value) override;
    void waitMs(int ms) override;
    std::string name() const override;
    void flush() override;
    bool failed() const override { return failed_; }
    wire::TransactionPlayer* player() override { return open_ ? this : nullptr; }
    bool drivesOrg() const override;
    PortRefusal refusal() const override { return refusal_; }
    std::string describePort(uint16_t base) override;
    std::vector<UsbDevice> usbDevices() override;
    // 0: the first board that programs and need not be named; 1 to n: as
    // usbDevices() numbers them.
    void chooseUsb(int number) override { chosen_ = number; }
    PortDirectory& directory() override { return *this; }

    // The model of the board open now; nullptr when none is.
    const BoardModel* openModel() const { return open_ ? &open_->model() : nullptr; }
    uint64_t sends() const { return sends_; }

    // Completion polls: right after CS rises, then spaced over about a
    // millisecond per round trip.
    static constexpr int kFirstPolls = 4;
    static constexpr int kPollsPerSend = 14;
    static constexpr int kPollSpacingUs = 63;

private:
    uint8_t play(const wire::Transaction* run, size_t count, uint8_t data, wire::Outcome* outcomes) override;
    // Sends what is queued; the samples come behind those in got_.
    bool send();
    void queueLines(uint8_t data);
    void queueSample();
    void queueWait(int us);
    void fail();
    // The completion wait, polled until it is over; false when the board failed.
    bool poll(wire::CompletionPolls& polls);

    std::vector<std::unique_ptr<Board>> boards_;
    Board* open_ = nullptr;
    int chosen_ = 0;
    PortRefusal refusal_;
    bool failed_ = false;
    bool queued_ = false; // something waits for send()
    int queuedSamples_ = 0;
    uint8_t data_ = 0;
    uint8_t control_ = 0;
    uint8_t lines_ = 0;        // as last queued
    int spare_ = -1;           // the second sample of the last status read, while the lines stay
    std::vector<uint8_t> got_; // samples sent back, not consumed yet
    size_t queuedUpTo_ = 0;    // transactions of the run wholly queued
    size_t sentUpTo_ = 0;      // ... and wholly sent
    uint64_t sends_ = 0;
};
