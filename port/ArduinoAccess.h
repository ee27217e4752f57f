#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include "port/RawAccess.h"
#include "port/SerialPort.h"
#include "port/Transaction.h"

// The Arduino programmer's serial protocol (firmware/velkor-arduino.c says
// the same from the board's side).
namespace arduino {
constexpr int kBaud = 1000000;
constexpr int kProtocol = 1;
// The firmware's line bits.
constexpr uint8_t CS = 0x01;  // D8
constexpr uint8_t CLK = 0x02; // D9
constexpr uint8_t DI = 0x04;  // D10
constexpr uint8_t ORG = 0x08; // D11
constexpr uint8_t VCC = 0x10; // D13
// Commands.
constexpr uint8_t kSet = 0x00; // | lines
constexpr uint8_t kOut = 0x20; // | bits - 1, then the bits
constexpr uint8_t kIn = 0x40;  // | bits - 1
constexpr uint8_t kMaxShift = 32;
constexpr uint8_t kSample = 0x60;
constexpr uint8_t kReady = 0x61; // limit low, high: answers a count
constexpr uint8_t kBusy = 0x62;  // limit low, high: answers a count
constexpr uint8_t kSync = 0x63;  // answers kSynced
constexpr uint8_t kWho = 0x64;   // answers "velkor-arduino <protocol> <room>\n"
constexpr uint8_t kStatus = 0x65;
constexpr uint8_t kSynced = 0xA5;
constexpr const char* kIdentity = "velkor-arduino";
// The question is asked again for this long after opening: the board resets
// when the port opens and its bootloader waits before starting the firmware.
constexpr int kIdentifyMs = 2000;
constexpr int kAskEveryMs = 200;
// The board lets the memory go after 2 s of silence: an idle program says
// SYNC this often while it holds the board.
constexpr int kKeepAliveMs = 500;

// USB ids of the Arduino boards and of the bridges clones use.
struct UsbId {
    uint16_t vendor;
    uint16_t product;
};
inline constexpr UsbId kUsbIds[] = {
    {0x2341, 0x0043}, // Uno (ATmega16U2)
    {0x2341, 0x0001}, // Uno, first bridge
    {0x2a03, 0x0043}, // Uno from arduino.org
    {0x2341, 0x8036}, // Leonardo-type bridge
    {0x1a86, 0x7523}, // CH340 on clones
    {0x0403, 0x6001}, // FT232R on older Nanos
};
}

// An Arduino Uno or Nano with Velkor's firmware, on a serial device, shown
// to the port layer as the parallel programmer's registers at lines::USB
// (data register writes drive CS, CLK, DI, ORG and the supply on D13; the
// status register gives DO on Error and Busy on Ack), and playing the
// engine's transactions whole: runs of line states, shifts and samples sent
// in batches no longer than the room the board announced, each ended by a
// SYNC whose answer is awaited before the next batch goes.
//
// Nothing is written to the device before it has said who it is.
class ArduinoAccess : public RawAccess, public PortDirectory, public wire::TransactionPlayer {
public:
    enum class Claim { None, Ok, NotNamed, Missing, NotTty, Denied, Busy, Failed, Silent, Garbage, Version };

    ArduinoAccess() = default;
    ~ArduinoAccess() override;

    // The serial devices whose USB ids are an Arduino's or its clones'
    // bridges, from sysfs, nothing opened.
    std::vector<UsbDevice> devices() { return lister_ ? lister_() : listSysfs(sysfs_); }
    static std::vector<UsbDevice> listSysfs(const std::string& root);
    // Lists from elsewhere (a simulated board), or from another sysfs root (tests).
    void setLister(std::function<std::vector<UsbDevice>()> lister) { lister_ = std::move(lister); }
    void setSysfsRoot(const std::string& root) { sysfs_ = root; }
    // Keeps `owner` until this backend is gone (a simulated board behind it).
    void keep(std::shared_ptr<void> owner) { kept_ = std::move(owner); }

    // The device the next claim() opens ("/dev/ttyACM0"); nothing is opened now.
    void choose(const std::string& path);
    void forget() { path_.clear(); }
    const std::string& chosen() const { return path_; }

    bool claim(uint16_t base) override;
    void release() override;
    uint8_t in(uint16_t address) override;
    void out(uint16_t address, uint8_t value) override;
    void waitMs(int ms) override;
    std::string name() const override;
    void flush() override { send(); }
    bool failed() const override { return failed_; }
    PortRefusal refusal() const override;
    std::string describePort(uint16_t base) override;
    PortDirectory& directory() override { return *this; }
    wire::TransactionPlayer* player() override { return open_ ? this : nullptr; }

    uint8_t play(const wire::Transaction* run, size_t count, uint8_t data, wire::Outcome* outcomes) override;

    Claim lastClaim() const { return lastClaim_; }
    // The protocol the board answered with, when it was not ours.
    int boardProtocol() const { return boardProtocol_; }
    // Batches sent, each one round trip.
    uint64_t roundTrips() const { return roundTrips_; }

    // The firmware's lines for a data register byte.
    static uint8_t linesFor(uint8_t data);

private:
    struct Answer {
        enum class Kind { Samples, Count, Synced, Status } kind;
        size_t first; // Samples: index of the first in answers_; Count: in counts_
        int bits;
    };

    bool identify();
    void keepAlive();
    void startKeepAlive();
    void stopKeepAlive();
    void command(const uint8_t* bytes, size_t length);
    void closeShift();
    void queueLines(uint8_t lines);
    void queueOutBit(int bit);
    size_t queueInBit();
    size_t queueSample();
    size_t queueCount(uint8_t command, int limit);
    void queueStatus();
    void endSamples();
    bool send();
    void fail();
    size_t pendingSamples() const;

    SerialPort serial_;
    std::string path_;
    Claim lastClaim_ = Claim::None;
    int boardProtocol_ = 0;
    size_t room_ = 0;
    bool open_ = false;
    std::atomic<bool> failed_{false};
    uint8_t data_ = 0;
    uint8_t control_ = 0;
    uint8_t lines_ = 0; // the board's lines as last queued

    std::vector<uint8_t> pending_; // bytes not sent yet
    std::vector<Answer> expected_; // what they bring back, in order
    uint8_t shiftCommand_ = 0;     // kOut or kIn while a shift is open
    int shiftBits_ = 0;
    uint32_t shiftValue_ = 0;
    int openSamples_ = 0; // samples since the board last sent a partial byte

    std::vector<uint8_t> answers_; // samples of the batch, in order
    std::vector<int> counts_;
    uint8_t status_ = 0;
    uint64_t roundTrips_ = 0;

    std::function<std::vector<UsbDevice>()> lister_;
    std::string sysfs_ = "/sys";
    // Every exchange with the board, the keep-alive's included.
    std::recursive_mutex serialLock_;
    std::thread keeper_;
    std::mutex keeperLock_;
    std::condition_variable keeperWake_;
    bool keeperStop_ = false;
    std::chrono::steady_clock::time_point lastSent_;
    std::shared_ptr<void> kept_; // last: released after the board
};
