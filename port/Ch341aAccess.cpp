#include "port/Ch341aAccess.h"
#include <algorithm>
#include <cstdio>
#include "port/Port.h"
#include "port/Wiring.h"

// The drawn adapter and the backend must agree on every wire.
static_assert(kUsbWiring[0].mask == ch341a::D0_CS && kUsbWiring[0].memoryPin == 1, "CS on D0");
static_assert(kUsbWiring[1].mask == ch341a::D3_CLK && kUsbWiring[1].memoryPin == 2, "CLK on D3");
static_assert(kUsbWiring[2].mask == ch341a::D5_DI && kUsbWiring[2].memoryPin == 3, "DI on D5");
static_assert(kUsbWiring[3].mask == ch341a::D7_DO && kUsbWiring[3].memoryPin == 4, "DO on D7");

namespace {
constexpr uint8_t kCheckedPins = ch341a::D0_CS | ch341a::D3_CLK | ch341a::D5_DI;
constexpr size_t kRoom = ch341a::kPacket - 2; // less the stream's opening and end
}

std::vector<uint8_t> ch341aPackets(const std::vector<uint8_t>& commands, size_t tail)
{
    std::vector<uint8_t> packets;
    const size_t body = commands.size() - tail;
    size_t at = 0;
    while (at < commands.size()) {
        size_t take = std::min(kRoom, commands.size() - at);
        // The reads are not split: they start a packet of their own when they
        // would not fit whole behind the body. A packet shorter than 32 bytes
        // would end the transfer, so that one is filled with waits of 0 us.
        size_t fill = 0;
        if (at < body && at + take > body && commands.size() - at > kRoom) {
            take = body - at;
            fill = kRoom - take;
        }
        packets.push_back(ch341a::kStream);
        packets.insert(packets.end(), commands.begin() + at, commands.begin() + at + take);
        packets.insert(packets.end(), fill, ch341a::kWait);
        packets.push_back(ch341a::kEnd);
        at += take;
    }
    return packets;
}

std::string describeCh341a(const Ch341aDevice& device)
{
    char text[48];
    std::snprintf(text, sizeof text, "bus %03d, adresse %03d", device.bus, device.address);
    return text;
}

Ch341aAccess::Ch341aAccess(std::unique_ptr<Ch341aUsb> usb, std::string usbError)
    : usb_(std::move(usb)), usbError_(std::move(usbError))
{
}

Ch341aAccess::~Ch341aAccess()
{
    release();
}

uint8_t Ch341aAccess::pinsFor(uint8_t data)
{
    uint8_t pins = 0;
    if (data & lines::CS)
        pins |= ch341a::D0_CS;
    if (data & lines::CLK)
        pins |= ch341a::D3_CLK;
    if (data & lines::DI)
        pins |= ch341a::D5_DI;
    return pins;
}

bool Ch341aAccess::claim(uint16_t base)
{
    release();
    lastClaim_ = Claim::None;
    if (base != lines::USB)
        return false;
    if (!usb_) {
        lastClaim_ = Claim::NoLibusb;
        return false;
    }
    const std::vector<Ch341aDevice> devices = usb_->list();
    if (devices.empty()) {
        lastClaim_ = Claim::NoDevice;
        return false;
    }
    switch (usb_->open(devices.front())) {
    case Ch341aUsb::Open::Ok: break;
    case Ch341aUsb::Open::NoDevice: lastClaim_ = Claim::NoDevice; return false;
    case Ch341aUsb::Open::Denied: lastClaim_ = Claim::Denied; return false;
    case Ch341aUsb::Open::Busy: lastClaim_ = Claim::Busy; return false;
    case Ch341aUsb::Open::Failed: lastClaim_ = Claim::NoAnswer; return false;
    }
    open_ = true;
    failed_ = false;
    spare_ = -1;
    data_ = 0;
    pins_ = 0;
    // Directions and every line low, then one read to see that it answers.
    pending_ = {static_cast<uint8_t>(ch341a::kDirection | ch341a::kOutputs), ch341a::kOutput};
    uint8_t answer[2];
    if (!send(1, answer)) {
        usb_->close();
        open_ = false;
        failed_ = false;
        lastClaim_ = Claim::NoAnswer;
        return false;
    }
    lastClaim_ = Claim::Ok;
    return true;
}

void Ch341aAccess::release()
{
    if (!open_)
        return;
    flush();
    usb_->close();
    open_ = false;
    pending_.clear();
    spare_ = -1;
}

void Ch341aAccess::fail()
{
    failed_ = true;
    pending_.clear();
    spare_ = -1;
}

bool Ch341aAccess::send(int reads, uint8_t* answer)
{
    if (failed_ || !open_) {
        pending_.clear();
        return false;
    }
    if (reads > 0) {
        pending_.push_back(ch341a::kWait | kSampleUs);
        pending_.insert(pending_.end(), static_cast<size_t>(reads), ch341a::kRead);
    }
    if (pending_.empty())
        return true;
    const std::vector<uint8_t> packets = ch341aPackets(pending_, reads > 0 ? reads + 1 : 0);
    pending_.clear();
    ++outTransfers_;
    if (usb_->bulkOut(packets.data(), static_cast<int>(packets.size())) != static_cast<int>(packets.size())) {
        fail();
        return false;
    }
    if (reads == 0)
        return true;
    // One packet's worth: more than we asked for is as wrong as less.
    uint8_t buffer[ch341a::kPacket];
    ++inTransfers_;
    const int got = usb_->bulkIn(buffer, ch341a::kPacket);
    if (got != reads) {
        fail();
        return false;
    }
    for (int i = 0; i < reads; ++i) {
        if ((buffer[i] & kCheckedPins) != (pins_ & kCheckedPins)) {
            fail();
            return false;
        }
        answer[i] = buffer[i];
    }
    return true;
}

void Ch341aAccess::flush()
{
    if (!pending_.empty())
        send(0, nullptr);
}

void Ch341aAccess::setPins(uint8_t pins)
{
    if (pins == pins_ || failed_ || !open_)
        return;
    const bool csFalls = (pins_ & ch341a::D0_CS) && !(pins & ch341a::D0_CS);
    pins_ = pins;
    spare_ = -1;
    pending_.push_back(static_cast<uint8_t>(ch341a::kOutput | pins));
    pending_.push_back(ch341a::kWait | kHoldUs);
    if (csFalls || !gather)
        flush();
}

void Ch341aAccess::out(uint16_t address, uint8_t value)
{
    if (address == lines::USB) {
        data_ = value;
        setPins(pinsFor(value));
    } else if (address == lines::USB + 2) {
        control_ = value;
    }
}

uint8_t Ch341aAccess::in(uint16_t address)
{
    if (address == lines::USB)
        return data_;
    if (address == lines::USB + 2)
        return control_;
    if (address != lines::USB + 1)
        return 0xFF;

    int sample = spare_;
    spare_ = -1;
    if (sample < 0) {
        uint8_t answer[2] = {0, 0};
        if (!send(2, answer))
            return 0x40; // DO low: nothing to believe; failed() says so
        sample = answer[0];
        spare_ = answer[1];
    }
    // No busy pin on the adapter: the Ack bit always reads ready.
    return static_cast<uint8_t>(0x40 | ((sample & ch341a::D7_DO) ? lines::STATUS_DO : 0));
}

void Ch341aAccess::waitMs(int ms)
{
    flush();
    if (usb_)
        usb_->sleepMs(ms);
}

PortRefusal Ch341aAccess::refusal() const
{
    using Reason = PortRefusal::Reason;
    PortRefusal why;
    why.usb = true;
    switch (lastClaim_) {
    case Claim::NoLibusb:
        why.reason = Reason::NoLibusb;
        why.detail = usbError_;
        break;
    case Claim::NoDevice: why.reason = Reason::NoDevice; break;
    case Claim::Denied: why.reason = Reason::Denied; break;
    case Claim::Busy: why.reason = Reason::Busy; break;
    case Claim::NoAnswer: why.reason = Reason::NoAnswer; break;
    default: break;
    }
    return why;
}

std::string Ch341aAccess::describePort(uint16_t base)
{
    if (base != lines::USB || !usb_)
        return {};
    const std::vector<Ch341aDevice> devices = usb_->list();
    if (devices.empty())
        return {};
    return "CH341A, " + describeCh341a(devices.front());
}
