#pragma once
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include "port/RawAccess.h"
#include "port/Transaction.h"

// Records the programmer's lines as a Value Change Dump (1 us resolution)
// while passing every access on to the real backend, so that a logic
// analyser program (PulseView, sigrok-cli -P microwire,eeprom93xx) can decode
// what was sent to the memory.
//
// Channels: cs, sk (CLK), si (DI), org, vcc (supply) as written to the data
// register; so (DO) and busy as read from the status register; and frame.
//
// frame is CS with the leading 0 bits left out: the engine clocks a 0 after
// raising CS and before the start bit, which memories ignore but the
// microwire decoder would take for the start bit. Map the decoder's CS to
// frame (cs=frame) to decode instructions; cs itself is the true line.
//
// Inputs are only known when the program reads them. A changed input is
// placed at the last line change since the previous read of the status
// register (the memory moves DO in answer to our lines), or at the read
// itself when our lines did not move in between (the end of a busy period).
//
// A backend that plays whole transactions keeps doing so under the trace:
// the run goes to its player as it is, and is recorded afterwards from the
// outcomes (line changes as the run made them, samples as they came back),
// so that a traced command does exactly what an untraced one does.
class TraceAccess : public RawAccess {
public:
    // Microseconds, from any origin; only differences are used.
    using Clock = std::function<uint64_t()>;

    // nullptr, with a French message in `error`, when the file cannot be created.
    static std::unique_ptr<TraceAccess> create(std::unique_ptr<RawAccess> inner, const std::string& path, Clock clock,
                                               std::string& error);
    // The monotonic clock of the machine, for real hardware.
    static uint64_t realTimeUs();

    TraceAccess(std::unique_ptr<RawAccess> inner, std::FILE* file, Clock clock);
    ~TraceAccess() override;
    TraceAccess(const TraceAccess&) = delete;
    TraceAccess& operator=(const TraceAccess&) = delete;

    bool claim(uint16_t base) override;
    void release() override;
    uint8_t in(uint16_t address) override;
    void out(uint16_t address, uint8_t value) override;
    void waitMs(int ms) override { inner_->waitMs(ms); }
    std::string name() const override { return inner_->name(); }
    uint16_t claimedBase() const override { return inner_->claimedBase(); }
    void flush() override { inner_->flush(); }
    bool failed() const override { return inner_->failed(); }
    bool drivesOrg() const override { return inner_->drivesOrg(); }
    wire::TransactionPlayer* player() override;
    PortDirectory& directory() override { return inner_->directory(); }

    RawAccess& inner() { return *inner_; }
    // Ends the dump and closes the file; later accesses are passed on only.
    // A write that failed (a full disk) is said on stderr then.
    void close();
    // True once close() found that part of the trace was lost.
    bool writeFailed() const { return writeFailed_; }
    // True when any trace of this run lost part of its contents.
    static bool anyWriteFailed() { return anyWriteFailed_; }

    // Quiet time at the start, at the initial levels, before the first change.
    static constexpr uint64_t kIdleUs = 10;

private:
    // Passes a run on to the backend's player, then records it.
    class Recorder : public wire::TransactionPlayer {
    public:
        explicit Recorder(TraceAccess& trace) : trace_(trace) {}
        uint8_t play(const wire::Transaction* run, size_t count, uint8_t data, wire::Outcome* outcomes) override;
        wire::TransactionPlayer* inner = nullptr;

    private:
        TraceAccess& trace_;
    };
    void recordRun(const wire::Transaction* run, size_t count, uint8_t data, const wire::Outcome* outcomes,
                   uint8_t after);

    enum Channel { Cs, Sk, Si, So, Org, Vcc, Busy, Frame, ChannelCount };
    struct Event {
        uint64_t time;
        Channel channel;
        bool level;
    };

    uint64_t clockNow() const;
    void dataWritten(uint8_t value);
    void statusRead(uint8_t value);
    void record(uint64_t time, Channel channel, bool level);
    void writeEvent(const Event& event);
    void openFrame(uint64_t time);

    std::unique_ptr<RawAccess> inner_;
    std::FILE* file_;
    std::string path_;
    bool writeFailed_ = false;
    static inline bool anyWriteFailed_ = false;
    Clock clock_;
    uint64_t origin_ = 0;
    uint16_t base_ = 0;

    bool level_[ChannelCount] = {};
    uint8_t data_ = 0;
    bool haveData_ = false;
    bool haveStatus_ = false;
    uint64_t latest_ = 0;   // time of the latest event recorded
    uint64_t lastLine_ = 0; // time of the last change written to the data lines
    uint64_t lastRead_ = 0; // time of the last status read
    uint64_t written_ = 0;  // time of the last "#" block in the file
    bool blockOpen_ = false;

    // Between a rise of CS and the start bit, frame is undecided and the
    // events wait here.
    bool frameOpen_ = false;
    bool undecided_ = false;
    bool leadingZero_ = false;
    uint64_t csRise_ = 0;
    std::vector<Event> pending_;
    Recorder recorder_{*this};
};
