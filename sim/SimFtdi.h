#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <vector>
#include "port/Libftdi.h"
#include "sim/SimMemory.h"

// An FTDI board wired to a memory, as libftdi's calls show it. The chip's
// behaviour comes from FTDI's documents, not from our backend:
// - MPSSE (FT232H, FT2232H, FT4232H; AN_108): 0x80 value direction sets the
//   ADBUS pins, 0x81 answers one byte with their levels, 0x87 sends what is
//   waiting; 0x86 sets the clock divisor, 0x8A/0x8B switch the divide by 5 off
//   and on, 0x84/0x85 loopback, 0x8C/0x8D three-phase clocking, 0x96/0x97
//   adaptive clocking, 0x82/0x83 the high byte; any other command is answered
//   0xFA and the command.
// - Synchronous bit-bang (FT232R, FT231X; FT232R datasheet): each byte
//   written sets the output pins and brings back the pins as they were just
//   before it.
// Wiring: MPSSE CLK AD0, DI AD1, DO AD2, CS AD3, ORG AD4; bit-bang CLK D0
// (TXD), DI D1 (RXD), CS D2 (RTS), DO D3 (CTS), ORG D4 (DTR). The memory's
// supply is the board's VCC pin, always on. Inputs read high when undriven.
//
// Virtual time: each write costs the USB latency (latencyUs); MPSSE runs one
// command per period of the clock the divisor sets (the model's assumption:
// the documents give no figure for the GPIO commands); bit-bang one byte per
// period of the rate set (libftdi asks the chip for four times the rate it is
// given, the pins change at sixteen times the chip's rate). Line changes
// closer than the memory's timing allows are counted, not refused.
//
// The chip's buffer towards the host is finite (by bcdDevice: FT232H 1 KB,
// FT2232H 4 KB and FT4232H 2 KB per channel, FT232R 256 bytes, FT-X 512):
// when an answer would not fit, the chip stops executing until the host
// reads, and a write, which the host makes whole before it reads, stalls
// until libftdi's write time-out: it fails, counted as a stall.
class SimFtdi : public Libftdi {
public:
    // memory: owned elsewhere; nullptr for an empty socket.
    SimFtdi(FtdiChip chip, SimMemory* memory);

    std::vector<FtdiDevice> list() override;
    Open open(const FtdiDevice& device) override;
    void close() override;
    bool setBitmode(uint8_t outputs, uint8_t mode) override;
    bool setBaudrate(int baudrate) override;
    bool setLatencyTimer(uint8_t ms) override;
    bool purge() override;
    int write(const uint8_t* data, int length) override;
    int read(uint8_t* data, int capacity) override;
    void sleepMs(int ms) override { nowNs_ += static_cast<uint64_t>(ms) * 1000000; }

    // Knobs.
    bool plugged = true;
    bool denied = false;
    bool busy = false;
    bool driverHeld = false; // the kernel's serial driver cannot be detached
    bool chipPresent = true;
    bool answerGarbled = false; // the answers show CS inverted
    bool answerLong = false;    // one stray byte after the answers
    bool transfersFail = false; // pulled out
    uint64_t faultAfterWrites = 0;
    uint64_t latencyUs = 1000;

    static constexpr uint64_t kMinHoldNs = 1000;   // between two line changes
    static constexpr uint64_t kMinSampleNs = 2000; // from a line change to a sample of DO

    FtdiDevice device() const;
    uint64_t now() const { return nowNs_ / 1000; }
    bool isOpen() const { return open_; }
    // Times the device was opened: an FTDI board nobody named must stay at 0.
    int opens() const { return opens_; }
    uint64_t writes() const { return writes_; }
    uint64_t timingViolations() const { return timingViolations_; }
    uint64_t protocolErrors() const { return protocolErrors_; }
    const std::string& firstProtocolError() const { return firstError_; }
    uint8_t pins() const;
    uint16_t bcdDevice() const;
    size_t bufferToHost() const;
    // Writes that stalled on a full buffer towards the host.
    uint64_t stalls() const { return stalls_; }
    // libftdi's default time-out of a write.
    static constexpr uint64_t kWriteTimeoutMs = 5000;

private:
    bool mpsse() const;
    void mpsseBytes(const uint8_t* data, int length);
    void setOutputs(uint8_t latch, uint8_t directions);
    bool answer(uint8_t byte);
    void protocolError(const std::string& what);
    uint64_t periodNs() const;
    bool faulty() const { return writes_ > faultAfterWrites; }

    FtdiChip chip_;
    SimMemory* memory_;
    bool open_ = false;
    int opens_ = 0;
    uint8_t mode_ = 0;
    uint8_t latch_ = 0;
    uint8_t directions_ = 0;
    int baudrate_ = 9600;
    uint16_t divisor_ = 0;
    bool divideBy5_ = true;
    bool loopback_ = false;
    std::vector<uint8_t> command_; // an MPSSE command cut between two writes
    std::deque<uint8_t> answers_;
    uint64_t nowNs_ = 0;
    uint64_t lastChangeNs_ = 0;
    uint64_t writes_ = 0;
    uint64_t timingViolations_ = 0;
    uint64_t protocolErrors_ = 0;
    uint64_t stalls_ = 0;
    bool stalled_ = false;
    std::string firstError_;
};
