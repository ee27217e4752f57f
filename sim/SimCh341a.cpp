#include "sim/SimCh341a.h"
#include <algorithm>
#include <cstdio>
#include "sim/SimChips.h"

namespace {
// The UIO stream as WCH's CH341 documents and its example code give it.
constexpr int kPacket = 32;
constexpr uint8_t kUioStream = 0xAB;
constexpr uint8_t kUioIn = 0x00;  // read D0-D7
constexpr uint8_t kUioDir = 0x40; // | directions of D0-D5
constexpr uint8_t kUioOut = 0x80; // | levels of D0-D5
constexpr uint8_t kUioUs = 0xC0;  // | microseconds
constexpr uint8_t kUioEnd = 0x20;
constexpr uint8_t kD0toD5 = 0x3F;
// The 93Cxx adapter's wiring in the 25xx socket.
constexpr uint8_t kCs = 0x01;  // D0
constexpr uint8_t kClk = 0x08; // D3
constexpr uint8_t kDi = 0x20;  // D5
constexpr uint8_t kDo = 0x80;  // D7
}

SimCh341a::SimCh341a(SimMemory* memory) : memory_(memory)
{
    // The adapter's supply is on from the moment the board is plugged in.
    if (memory_)
        memory_->pins(false, false, false, orgJumperHigh, true, now_());
}

std::vector<UsbDevice> SimCh341a::list()
{
    // WCH's identities: 1a86:5512 in the mode the programmer uses (UIO, I2C,
    // SPI), 1a86:5523 in serial mode.
    std::vector<UsbDevice> found;
    if (serialBoardToo)
        found.push_back({"CH341A", "", kBus, kSerialAddress, 0x1a86, 0x5523, false, false, "", ""});
    if (plugged)
        found.push_back({"CH341A", "", kBus, kAddress, 0x1a86, 0x5512, true, false, "", ""});
    return found;
}

UsbBulk::Open SimCh341a::open(const UsbDevice& device)
{
    if (!plugged || device.bus != kBus || device.address != kAddress)
        return Open::NoDevice;
    if (denied)
        return Open::Denied;
    if (busy)
        return Open::Busy;
    // The device is not reset by opening it: an unread answer stays.
    open_ = true;
    return Open::Ok;
}

void SimCh341a::close()
{
    if (open_)
        bus.close();
    open_ = false;
}

uint8_t SimCh341a::levels() const
{
    // Undriven outputs sit low. D6 and D7 are inputs; the CH341 datasheet
    // (CH341DS1) describes D0-D7 as tri-state pins with built-in pull-up
    // resistors, so D7 reads 1 while DO floats. No driver we read relies on it.
    uint8_t value = static_cast<uint8_t>(latch_ & directions_ & kD0toD5);
    value |= 0x40;
    int dataOut = -1;
    if (memory_ && chipPresent)
        dataOut = memory_->dataOut(now_());
    if (dataOut != 0)
        value |= kDo;
    return value;
}

void SimCh341a::output(uint8_t value)
{
    const uint8_t before = levels() & kD0toD5;
    latch_ = value & kD0toD5;
    const uint8_t after = levels() & kD0toD5;
    if (before == after)
        return;
    if (memory_ && chipPresent) {
        // The datasheet's minimums of the chip in the socket.
        const SimChipFacts& chip = kSimChips[memory_->type()];
        const uint64_t nowNs = nowNs_;
        if ((after & kCs) && !(before & kCs) && nowNs - csFell_ * 1000 < static_cast<uint64_t>(chip.csLowNs))
            timingViolation("tCSL");
        if (!(after & kClk) && (before & kClk) && nowNs - clockRose_ * 1000 < static_cast<uint64_t>(chip.clockHighNs))
            timingViolation("tCKH");
        if ((after & kClk) && !(before & kClk) && nowNs - clockFell_ * 1000 < static_cast<uint64_t>(chip.clockLowNs))
            timingViolation("tCKL");
    }
    if ((before & kCs) && !(after & kCs))
        csFell_ = now_();
    if (!(before & kClk) && (after & kClk))
        clockRose_ = now_();
    if ((before & kClk) && !(after & kClk))
        clockFell_ = now_();
    if (memory_ && chipPresent)
        memory_->pins(after & kCs, after & kClk, after & kDi, orgJumperHigh, true, now_());
}

std::vector<uint8_t> SimCh341a::packetOut(const uint8_t* data, int length)
{
    ++packets_;
    if (data[0] != kUioStream) {
        char text[64];
        std::snprintf(text, sizeof text, "paquet %llu : 0x%02X au lieu de 0xAB",
                      static_cast<unsigned long long>(packets_), data[0]);
        protocolError(text);
        return {};
    }
    std::vector<uint8_t> answer;
    bool ended = false;
    for (int i = 1; i < length && !ended; ++i) {
        const uint8_t command = data[i];
        nowNs_ += kSubCommandNs;
        if (command == kUioEnd) {
            ignoredBytes_ += static_cast<uint64_t>(length - 1 - i);
            ended = true;
            break;
        }
        switch (command & 0xC0) {
        case kUioDir:
            directions_ = command & kD0toD5;
            output(latch_);
            break;
        case kUioOut: output(command); break;
        case kUioUs: nowNs_ += static_cast<uint64_t>(command & 0x3F) * 1000; break;
        default:
            if (command != kUioIn) {
                protocolError("sous-commande inconnue");
                ended = true;
                break;
            }
            if (memory_ && chipPresent
                && (now_() - clockRose_) * 1000 < static_cast<uint64_t>(kSimChips[memory_->type()].outputDelayNs))
                timingViolation("tPD");
            ++reads_;
            answer.push_back(levels());
            break;
        }
    }
    if (!ended)
        protocolError("flux sans fin");
    return answer;
}

void SimCh341a::answerTaken(std::vector<uint8_t>& bytes)
{
    if (strikes(answerShort) && !bytes.empty())
        bytes.pop_back();
    if (strikes(answerLong))
        bytes.push_back(bytes.empty() ? 0xFF : bytes.back());
    if (strikes(answerGarbled))
        for (uint8_t& byte : bytes)
            byte ^= kClk;
}

bool SimCh341a::one(Transfer& transfer, bool frame)
{
    if (!transfer.in)
        tookOut();
    return bus.run(*this, &transfer, 1, 1, nowNs_, frame);
}

int SimCh341a::bulkOut(const uint8_t* data, int length)
{
    if (!open_ || !plugged)
        return -1;
    Transfer t;
    t.out = data;
    t.length = length;
    one(t, true);
    return t.moved;
}

int SimCh341a::bulkIn(uint8_t* data, int capacity)
{
    if (!open_ || !plugged)
        return -1;
    Transfer t;
    t.in = data;
    t.length = capacity;
    one(t, false);
    return t.moved;
}

int SimCh341a::drain()
{
    if (!open_ || !plugged)
        return 0;
    return bus.drain();
}

bool SimCh341a::transfers(Transfer* list, size_t count, int inFlight)
{
    if (!open_ || !plugged)
        return false;
    for (size_t i = 0; i < count; ++i)
        if (!list[i].in)
            tookOut();
    return bus.run(*this, list, count, inFlight, nowNs_);
}
