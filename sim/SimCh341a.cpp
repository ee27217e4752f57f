#include "sim/SimCh341a.h"
#include <algorithm>
#include <cstdio>

SimCh341a::SimCh341a(SimMemory* memory) : memory_(memory)
{
    // The adapter's supply is on from the moment the board is plugged in.
    if (memory_)
        memory_->pins(false, false, false, orgJumperHigh, true, now_);
}

std::vector<Ch341aDevice> SimCh341a::list()
{
    if (!plugged)
        return {};
    return {kDevice};
}

Ch341aUsb::Open SimCh341a::open(const Ch341aDevice& device)
{
    if (!plugged || device.bus != kDevice.bus || device.address != kDevice.address)
        return Open::NoDevice;
    if (denied)
        return Open::Denied;
    if (busy)
        return Open::Busy;
    open_ = true;
    answer_.clear();
    return Open::Ok;
}

void SimCh341a::close()
{
    open_ = false;
    answer_.clear();
}

void SimCh341a::protocolError(const std::string& what)
{
    if (protocolErrors_++ == 0)
        firstError_ = what;
}

uint8_t SimCh341a::levels() const
{
    // Undriven outputs sit low; D6 and D7 are inputs with a pull-up.
    uint8_t value = static_cast<uint8_t>(latch_ & directions_ & ch341a::kOutputs);
    value |= 0x40;
    int dataOut = -1;
    if (memory_ && chipPresent)
        dataOut = memory_->dataOut(now_);
    if (dataOut != 0)
        value |= ch341a::D7_DO;
    return value;
}

void SimCh341a::output(uint8_t value)
{
    const uint8_t before = levels() & ch341a::kOutputs;
    latch_ = value & ch341a::kOutputs;
    const uint8_t after = levels() & ch341a::kOutputs;
    if (before == after)
        return;
    if (now_ - lastChange_ < kMinHoldUs)
        ++timingViolations_;
    lastChange_ = now_;
    if (memory_ && chipPresent)
        memory_->pins(after & ch341a::D0_CS, after & ch341a::D3_CLK, after & ch341a::D5_DI, orgJumperHigh, true, now_);
}

void SimCh341a::packet(const uint8_t* data, int length)
{
    ++packets_;
    if (data[0] != ch341a::kStream) {
        char text[64];
        std::snprintf(text, sizeof text, "paquet %llu : 0x%02X au lieu de 0xAB",
                      static_cast<unsigned long long>(packets_), data[0]);
        protocolError(text);
        return;
    }
    for (int i = 1; i < length; ++i) {
        const uint8_t command = data[i];
        if (command == ch341a::kEnd) {
            if (i != length - 1)
                protocolError("octets après la fin du flux");
            return;
        }
        switch (command & 0xC0) {
        case ch341a::kDirection:
            directions_ = command & ch341a::kOutputs;
            output(latch_);
            break;
        case ch341a::kOutput: output(command); break;
        case ch341a::kWait: now_ += command & 0x3F; break;
        default:
            if (command != ch341a::kRead) {
                protocolError("sous-commande inconnue");
                return;
            }
            if (now_ - lastChange_ < kMinSampleUs)
                ++timingViolations_;
            ++reads_;
            answer_.push_back(levels());
            break;
        }
    }
    protocolError("flux sans fin");
}

int SimCh341a::bulkOut(const uint8_t* data, int length)
{
    if (!open_ || !plugged)
        return -1;
    ++outTransfers_;
    if (transfersFail && faulty())
        return -1;
    now_ += kFrameUs;
    for (int at = 0; at < length; at += ch341a::kPacket)
        packet(data + at, std::min(ch341a::kPacket, length - at));
    return length;
}

int SimCh341a::bulkIn(uint8_t* data, int capacity)
{
    if (!open_ || !plugged)
        return -1;
    if (transfersFail && faulty())
        return -1;
    std::vector<uint8_t> bytes(answer_.begin(), answer_.end());
    answer_.clear();
    if (answerShort && faulty() && !bytes.empty())
        bytes.pop_back();
    if (answerLong && faulty())
        bytes.push_back(bytes.empty() ? 0xFF : bytes.back());
    if (answerGarbled && faulty())
        for (uint8_t& byte : bytes)
            byte ^= ch341a::D3_CLK;
    const int n = std::min(capacity, static_cast<int>(bytes.size()));
    std::copy(bytes.begin(), bytes.begin() + n, data);
    return n;
}
