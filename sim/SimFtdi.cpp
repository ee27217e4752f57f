#include "sim/SimFtdi.h"
#include <algorithm>
#include <cstdio>

namespace {
// libftdi's bit modes.
constexpr uint8_t kModeReset = 0x00;
constexpr uint8_t kModeMpsse = 0x02;
constexpr uint8_t kModeSyncBitbang = 0x04;

// AN_108's commands.
namespace cmd {
constexpr uint8_t SetLow = 0x80, ReadLow = 0x81, SetHigh = 0x82, ReadHigh = 0x83;
constexpr uint8_t LoopbackOn = 0x84, LoopbackOff = 0x85, Divisor = 0x86, SendImmediate = 0x87;
constexpr uint8_t DivideBy5Off = 0x8A, DivideBy5On = 0x8B, ThreePhaseOn = 0x8C, ThreePhaseOff = 0x8D;
constexpr uint8_t AdaptiveOn = 0x96, AdaptiveOff = 0x97;
constexpr uint8_t BadCommand = 0xFA;
}

// Where the memory is wired: one mask per memory signal, by mode.
struct Pins {
    uint8_t clk, di, dataOut, cs, org;
};
constexpr Pins kMpssePins{0x01, 0x02, 0x04, 0x08, 0x10};   // AD0 ... AD4
constexpr Pins kBitbangPins{0x01, 0x02, 0x08, 0x04, 0x10}; // TXD, RXD, CTS, RTS, DTR

// The chips by their bcdDevice, as libftdi tells them apart, and their
// buffer towards the host (per channel), from the datasheets.
struct ChipFacts {
    FtdiChip chip;
    uint16_t bcdDevice;
    size_t buffer;
};
constexpr ChipFacts kChipFacts[] = {
    {FtdiChip::FT232H, 0x0900, 1024}, {FtdiChip::FT2232H, 0x0700, 4096}, {FtdiChip::FT4232H, 0x0800, 2048},
    {FtdiChip::FT232R, 0x0600, 256},  {FtdiChip::FT231X, 0x1000, 512},
};
const ChipFacts& factsOf(FtdiChip chip)
{
    for (const ChipFacts& facts : kChipFacts)
        if (facts.chip == chip)
            return facts;
    return kChipFacts[0];
}
}

uint16_t SimFtdi::bcdDevice() const
{
    return factsOf(chip_).bcdDevice;
}

size_t SimFtdi::bufferToHost() const
{
    return factsOf(chip_).buffer;
}

SimFtdi::SimFtdi(FtdiChip chip, SimMemory* memory) : chip_(chip), memory_(memory)
{
    // The board's VCC feeds the memory from the moment it is plugged in.
    if (memory_)
        memory_->pins(false, false, false, false, true, now());
}

bool SimFtdi::mpsse() const
{
    return chip_ == FtdiChip::FT232H || chip_ == FtdiChip::FT2232H || chip_ == FtdiChip::FT4232H;
}

FtdiDevice SimFtdi::device() const
{
    FtdiDevice d;
    d.chip = chip_;
    d.serial = mpsse() ? "FTSIMH01" : "FTSIMR01";
    d.bus = 1;
    d.address = 9;
    return d;
}

std::vector<FtdiDevice> SimFtdi::list()
{
    if (!plugged)
        return {};
    return {device()};
}

Libftdi::Open SimFtdi::open(const FtdiDevice& wanted)
{
    const FtdiDevice d = device();
    if (!plugged || wanted.bus != d.bus || wanted.address != d.address)
        return Open::NoDevice;
    if (denied)
        return Open::Denied;
    if (busy)
        return Open::Busy;
    if (driverHeld)
        return Open::KernelDriver;
    open_ = true;
    ++opens_;
    mode_ = kModeReset;
    answers_.clear();
    command_.clear();
    return Open::Ok;
}

void SimFtdi::close()
{
    if (open_)
        setOutputs(latch_, 0);
    open_ = false;
    mode_ = kModeReset;
    answers_.clear();
}

void SimFtdi::protocolError(const std::string& what)
{
    if (protocolErrors_++ == 0)
        firstError_ = what;
}

bool SimFtdi::setBitmode(uint8_t outputs, uint8_t mode)
{
    if (!open_ || !plugged)
        return false;
    if (mode == kModeMpsse && !mpsse())
        return false; // the R and X chips have no MPSSE
    mode_ = mode;
    command_.clear();
    if (mode == kModeSyncBitbang)
        setOutputs(latch_, outputs);
    else if (mode == kModeReset)
        setOutputs(latch_, 0);
    else if (mode == kModeMpsse)
        divideBy5_ = true; // the engine starts at 12 MHz
    return true;
}

bool SimFtdi::setBaudrate(int baudrate)
{
    if (!open_ || baudrate <= 0)
        return false;
    baudrate_ = baudrate;
    return true;
}

bool SimFtdi::setLatencyTimer(uint8_t ms)
{
    return open_ && ms >= 1;
}

bool SimFtdi::purge()
{
    if (!open_)
        return false;
    answers_.clear();
    command_.clear();
    return true;
}

uint64_t SimFtdi::periodNs() const
{
    if (mode_ == kModeMpsse) {
        const uint64_t base = divideBy5_ ? 12000000 : 60000000;
        return (1 + uint64_t(divisor_)) * 2 * 1000000000ULL / base;
    }
    return 1000000000ULL / (64ULL * static_cast<uint64_t>(baudrate_));
}

uint8_t SimFtdi::pins() const
{
    const Pins& p = mode_ == kModeMpsse ? kMpssePins : kBitbangPins;
    // Driven pins read as driven; the others have their pull-ups.
    uint8_t value = static_cast<uint8_t>((latch_ & directions_) | ~directions_);
    if (!(directions_ & p.dataOut)) {
        int dataOut = -1;
        if (memory_ && chipPresent)
            dataOut = memory_->dataOut(now());
        if (loopback_ && mode_ == kModeMpsse)
            dataOut = (value & p.di) ? 1 : 0;
        if (dataOut == 0)
            value = static_cast<uint8_t>(value & ~p.dataOut);
    }
    return value;
}

void SimFtdi::setOutputs(uint8_t latch, uint8_t directions)
{
    const Pins& p = mode_ == kModeMpsse ? kMpssePins : kBitbangPins;
    const uint8_t wired = p.clk | p.di | p.cs | p.org;
    const uint8_t before = static_cast<uint8_t>(latch_ & directions_ & wired);
    latch_ = latch;
    directions_ = directions;
    const uint8_t after = static_cast<uint8_t>(latch_ & directions_ & wired);
    if (before == after)
        return;
    if (nowNs_ - lastChangeNs_ < kMinHoldNs)
        ++timingViolations_;
    lastChangeNs_ = nowNs_;
    if (memory_ && chipPresent)
        memory_->pins(after & p.cs, after & p.clk, after & p.di, after & p.org, true, now());
}

bool SimFtdi::answer(uint8_t byte)
{
    // Full: the chip stops executing until the host reads.
    if (answers_.size() >= bufferToHost()) {
        stalled_ = true;
        return false;
    }
    answers_.push_back(byte);
    return true;
}

void SimFtdi::mpsseBytes(const uint8_t* data, int length)
{
    command_.insert(command_.end(), data, data + length);
    size_t at = 0;
    while (at < command_.size()) {
        const uint8_t c = command_[at];
        const size_t size = (c == cmd::SetLow || c == cmd::SetHigh || c == cmd::Divisor) ? 3 : 1;
        if (at + size > command_.size())
            break; // the rest comes with the next write
        if (stalled_)
            break;
        const uint8_t a = size > 1 ? command_[at + 1] : 0;
        const uint8_t b = size > 2 ? command_[at + 2] : 0;
        switch (c) {
        case cmd::SetLow:
            setOutputs(a, b);
            nowNs_ += periodNs();
            break;
        case cmd::ReadLow:
            if (nowNs_ - lastChangeNs_ < kMinSampleNs)
                ++timingViolations_;
            if (!answer(pins()))
                continue; // not executed
            nowNs_ += periodNs();
            break;
        case cmd::SetHigh: nowNs_ += periodNs(); break;
        case cmd::ReadHigh:
            if (!answer(0xFF))
                continue;
            nowNs_ += periodNs();
            break;
        case cmd::LoopbackOn: loopback_ = true; break;
        case cmd::LoopbackOff: loopback_ = false; break;
        case cmd::Divisor: divisor_ = static_cast<uint16_t>(a | (b << 8)); break;
        case cmd::SendImmediate: break;
        case cmd::DivideBy5Off: divideBy5_ = false; break;
        case cmd::DivideBy5On: divideBy5_ = true; break;
        case cmd::ThreePhaseOn:
        case cmd::ThreePhaseOff:
        case cmd::AdaptiveOn:
        case cmd::AdaptiveOff: break;
        default: {
            // Answered as AN_108 says; 0xAA and 0xAB are the usual sync checks.
            if (c != 0xAA && c != 0xAB) {
                char text[48];
                std::snprintf(text, sizeof text, "commande MPSSE inconnue 0x%02X", c);
                protocolError(text);
            }
            if (answers_.size() + 2 > bufferToHost()) {
                stalled_ = true;
                continue;
            }
            answer(cmd::BadCommand);
            answer(c);
            break;
        }
        }
        at += size;
    }
    command_.erase(command_.begin(), command_.begin() + static_cast<long>(at));
}

int SimFtdi::write(const uint8_t* data, int length)
{
    if (!open_ || !plugged)
        return -1;
    ++writes_;
    if (transfersFail && faulty())
        return -1;
    nowNs_ += latencyUs * 1000;
    stalled_ = false;
    if (mode_ == kModeMpsse) {
        mpsseBytes(data, length);
    } else if (mode_ == kModeSyncBitbang) {
        for (int i = 0; i < length && !stalled_; ++i) {
            if (!answer(pins())) // the pins just before this byte sets them
                break;
            setOutputs(data[i], directions_);
            nowNs_ += periodNs();
        }
    } else {
        protocolError("écriture hors des modes MPSSE et bit-bang synchrone");
    }
    if (stalled_) {
        // The chip takes no more of the write: ftdi_write_data waits for it
        // until its time-out, and the rest of the write is lost.
        ++stalls_;
        nowNs_ += kWriteTimeoutMs * 1000000;
        protocolError("tampon vers l'hôte plein : la puce s'est arrêtée pendant l'écriture");
        command_.clear();
        return -1;
    }
    if (answerLong && faulty())
        answers_.push_back(0xFF);
    return length;
}

int SimFtdi::read(uint8_t* data, int capacity)
{
    if (!open_ || !plugged)
        return -1;
    if (transfersFail && faulty())
        return -1;
    const uint8_t cs = mode_ == kModeMpsse ? kMpssePins.cs : kBitbangPins.cs;
    const int n = std::min(capacity, static_cast<int>(answers_.size()));
    for (int i = 0; i < n; ++i) {
        data[i] = answers_.front();
        if (answerGarbled && faulty())
            data[i] ^= cs;
        answers_.pop_front();
    }
    return n;
}
