#include "port/FtdiAccess.h"
#include <cstdio>
#include "port/Lines.h"
#include "port/Wiring.h"

// The drawn boards and the backend must agree on every wire.
static_assert(kMpsseWiring[0].mask == ftdi::mpsse::CLK && kMpsseWiring[0].memoryPin == 2, "CLK on AD0");
static_assert(kMpsseWiring[1].mask == ftdi::mpsse::DI && kMpsseWiring[1].memoryPin == 3, "DI on AD1");
static_assert(kMpsseWiring[2].mask == ftdi::mpsse::DO && kMpsseWiring[2].memoryPin == 4, "DO on AD2");
static_assert(kMpsseWiring[3].mask == ftdi::mpsse::CS && kMpsseWiring[3].memoryPin == 1, "CS on AD3");
static_assert(kMpsseWiring[4].mask == ftdi::mpsse::ORG && kMpsseWiring[4].memoryPin == 6, "ORG on AD4");
static_assert(kBitbangWiring[0].mask == ftdi::syncbb::CLK && kBitbangWiring[0].memoryPin == 2, "CLK on TXD");
static_assert(kBitbangWiring[1].mask == ftdi::syncbb::DI && kBitbangWiring[1].memoryPin == 3, "DI on RXD");
static_assert(kBitbangWiring[2].mask == ftdi::syncbb::CS && kBitbangWiring[2].memoryPin == 1, "CS on RTS");
static_assert(kBitbangWiring[3].mask == ftdi::syncbb::DO && kBitbangWiring[3].memoryPin == 4, "DO on CTS");
static_assert(kBitbangWiring[4].mask == ftdi::syncbb::ORG && kBitbangWiring[4].memoryPin == 6, "ORG on DTR");

namespace {
// Empty reads in a row before an answer is given up (about a second on a
// real chip, whose latency timer is set to 1 ms).
constexpr int kPatience = 1000;

bool isMpsse(FtdiChip chip)
{
    return chip == FtdiChip::FT232H || chip == FtdiChip::FT2232H || chip == FtdiChip::FT4232H
           || chip == FtdiChip::FT2232C;
}
}

FtdiAccess::FtdiAccess(std::unique_ptr<Libftdi> ftdi, std::string error)
    : ftdi_(std::move(ftdi)), error_(std::move(error))
{
}

FtdiAccess::~FtdiAccess()
{
    release();
}

std::vector<FtdiDevice> FtdiAccess::devices()
{
    return ftdi_ ? ftdi_->list() : std::vector<FtdiDevice>{};
}

void FtdiAccess::choose(const FtdiDevice& device)
{
    device_ = device;
    chosen_ = true;
}

std::string FtdiAccess::name() const
{
    return ftdiChipName(device_.chip);
}

uint8_t FtdiAccess::pinsFor(uint8_t data) const
{
    namespace m = ftdi::mpsse;
    namespace b = ftdi::syncbb;
    uint8_t pins = 0;
    if (data & lines::CS)
        pins |= mpsse_ ? m::CS : b::CS;
    if (data & lines::CLK)
        pins |= mpsse_ ? m::CLK : b::CLK;
    if (data & lines::DI)
        pins |= mpsse_ ? m::DI : b::DI;
    if (data & lines::ORG)
        pins |= mpsse_ ? m::ORG : b::ORG;
    pins &= outputs_;
    return pins;
}

size_t FtdiAccess::answerRoom() const
{
    // Half the chip's buffer towards the host: a batch that brought back more
    // could fill it (the chip also sends its status bytes), and the chip
    // would stop until it is read while we are still writing.
    switch (device_.chip) {
    case FtdiChip::FT232H: return 1024 / 2;
    case FtdiChip::FT2232H: return 4096 / 2;
    case FtdiChip::FT4232H: return 2048 / 2;
    case FtdiChip::FT232R: return 256 / 2;
    case FtdiChip::FT231X: return 512 / 2;
    case FtdiChip::FT2232C: return 128 / 2;
    case FtdiChip::FT230X: return 512 / 2;
    }
    return 128;
}

bool FtdiAccess::claim(uint16_t base)
{
    release();
    lastClaim_ = Claim::None;
    if (base != lines::USB)
        return false;
    if (!ftdi_) {
        lastClaim_ = Claim::NoLibrary;
        return false;
    }
    // A chip nobody named is not touched: it may be someone's serial console.
    if (!chosen_) {
        lastClaim_ = Claim::NotNamed;
        return false;
    }
    // By serial number first: the address changes when the board is plugged again.
    const std::vector<FtdiDevice> present = ftdi_->list();
    const FtdiDevice* found = nullptr;
    for (const FtdiDevice& d : present)
        if (!device_.serial.empty() ? d.serial == device_.serial
                                    : d.bus == device_.bus && d.address == device_.address && d.chip == device_.chip)
            found = &d;
    if (!found) {
        lastClaim_ = Claim::NoDevice;
        return false;
    }
    device_ = *found;
    switch (ftdi_->open(device_)) {
    case Libftdi::Open::Ok: break;
    case Libftdi::Open::NoDevice: lastClaim_ = Claim::NoDevice; return false;
    case Libftdi::Open::Denied: lastClaim_ = Claim::Denied; return false;
    case Libftdi::Open::Busy: lastClaim_ = Claim::Busy; return false;
    case Libftdi::Open::KernelDriver: lastClaim_ = Claim::KernelDriver; return false;
    case Libftdi::Open::Failed: lastClaim_ = Claim::NoAnswer; return false;
    case Libftdi::Open::NoLibrary:
        lastClaim_ = Claim::NoLibrary;
        error_ = ftdi_->loadError();
        return false;
    }
    open_ = true;
    failed_ = false;
    mpsse_ = isMpsse(device_.chip);
    // Steps of the slowest pace the chip may run at, rounded up.
    const auto steps = [&](int ns) {
        return mpsse_ ? (ns + kGpioCommandNs - 1) / kGpioCommandNs
                      : static_cast<int>((int64_t(ns) * kBitbangHz + 999999999) / 1000000000);
    };
    // The FT230X has no DTR: ORG stays where the adapter holds it.
    outputs_ = mpsse_ ? ftdi::mpsse::kOutputs
                      : static_cast<uint8_t>(ftdi::syncbb::kOutputs
                                             & (device_.chip == FtdiChip::FT230X ? ~ftdi::syncbb::ORG : 0xFF));
    holdSteps_ = steps(kHoldNs);
    sampleSteps_ = steps(kSampleNs);
    if (!setUp()) {
        ftdi_->close();
        open_ = false;
        failed_ = false;
        lastClaim_ = Claim::NoAnswer;
        return false;
    }
    lastClaim_ = Claim::Ok;
    return true;
}

bool FtdiAccess::setUp()
{
    namespace m = ftdi::mpsse;
    pending_.clear();
    wanted_.clear();
    pendingAnswers_ = 0;
    answers_.clear();
    data_ = 0;
    pins_ = 0;
    since_ = holdSteps_;
    if (!ftdi_->setBitmode(0, ftdi::kModeReset) || !ftdi_->setLatencyTimer(1))
        return false;
    if (mpsse_) {
        if (!ftdi_->setBitmode(0, ftdi::kModeMpsse) || !ftdi_->purge())
            return false;
        // 60 MHz base, no adaptive or three-phase clocking (the FT2232C/D
        // has none of these and would answer them as unknown), the divisor,
        // no loopback, every line low; then a bogus command whose echo shows
        // that the engine reads our commands in step.
        if (device_.chip != FtdiChip::FT2232C)
            pending_ = {m::kDivideBy5Off, m::kAdaptiveOff, m::kThreePhaseOff};
        pending_.insert(pending_.end(),
                        {m::kDivisor, static_cast<uint8_t>(kDivisor & 0xFF), static_cast<uint8_t>(kDivisor >> 8),
                         m::kLoopbackOff, m::kSetLow, 0x00, m::kOutputs, m::kBogus});
        ++roundTrips_;
        if (ftdi_->write(pending_.data(), static_cast<int>(pending_.size())) != static_cast<int>(pending_.size()))
            return false;
        pending_.clear();
        uint8_t echo[3] = {0, 0, 0};
        int got = 0;
        for (int tries = 0; got < 2 && tries < kPatience; ++tries) {
            const int n = ftdi_->read(echo + got, 2 - got);
            if (n < 0)
                return false;
            got += n;
        }
        // Exactly the echo: anything more would shift every later answer.
        return got == 2 && ftdi_->read(echo + 2, 1) == 0 && echo[0] == m::kBadCommand && echo[1] == m::kBogus;
    }
    if (!ftdi_->setBitmode(outputs_, ftdi::kModeSyncBitbang) || !ftdi_->setBaudrate(kBitbangRate) || !ftdi_->purge())
        return false;
    // Every line low, and one sample to see that it answers with them.
    pins_ = 0;
    repeat();
    queueSample();
    const bool ok = send();
    answers_.clear();
    return ok;
}

void FtdiAccess::release()
{
    if (!open_)
        return;
    send();
    ftdi_->close();
    open_ = false;
    pending_.clear();
    wanted_.clear();
    pendingAnswers_ = 0;
}

void FtdiAccess::fail()
{
    failed_ = true;
    pending_.clear();
    wanted_.clear();
    pendingAnswers_ = 0;
}

void FtdiAccess::repeat()
{
    if (mpsse_) {
        pending_.insert(pending_.end(), {ftdi::mpsse::kSetLow, pins_, ftdi::mpsse::kOutputs});
    } else {
        // Every byte brings one back: the batch ends before it overflows.
        if (pendingAnswers_ + 1 > answerRoom())
            send();
        pending_.push_back(pins_);
        ++pendingAnswers_;
    }
    ++since_;
}

void FtdiAccess::queuePins(uint8_t pins)
{
    if (pins == pins_ || failed_ || !open_)
        return;
    // CS rises alone: with the clock and DI rising in the same state, a
    // powered memory could take a start bit (the presence test writes every
    // line high at once). The memory ignores the other lines while CS is low.
    const uint8_t cs = mpsse_ ? ftdi::mpsse::CS : ftdi::syncbb::CS;
    if ((pins & cs) && !(pins_ & cs) && (pins & ~cs) != (pins_ & ~cs))
        queuePins(static_cast<uint8_t>(pins & ~cs));
    // The state before lasts its minimum first.
    while (since_ < holdSteps_ && !failed_)
        repeat();
    pins_ = pins;
    since_ = 0;
    repeat();
}

size_t FtdiAccess::queueSample()
{
    if (failed_ || !open_)
        return answers_.size() + wanted_.size();
    // Room for the padding and the sample itself.
    const size_t needed = mpsse_ ? 1 : static_cast<size_t>(sampleSteps_) + 1;
    if (pendingAnswers_ + needed > answerRoom())
        send();
    while (since_ < sampleSteps_)
        repeat();
    const size_t index = answers_.size() + wanted_.size();
    if (mpsse_) {
        pending_.push_back(ftdi::mpsse::kReadLow);
    } else {
        // What this byte brings back is the pins just before it.
        pending_.push_back(pins_);
    }
    wanted_.push_back(pendingAnswers_);
    checked_.push_back(pins_);
    ++pendingAnswers_;
    ++since_;
    return index;
}

bool FtdiAccess::send()
{
    if (failed_ || !open_) {
        pending_.clear();
        wanted_.clear();
        checked_.clear();
        pendingAnswers_ = 0;
        return false;
    }
    if (pending_.empty())
        return true;
    if (mpsse_ && pendingAnswers_ > 0)
        pending_.push_back(ftdi::mpsse::kSendImmediate);
    ++roundTrips_;
    const int length = static_cast<int>(pending_.size());
    const bool written = ftdi_->write(pending_.data(), length) == length;
    pending_.clear();
    if (!written) {
        fail();
        return false;
    }
    std::vector<uint8_t> answer(pendingAnswers_);
    size_t got = 0;
    for (int tries = 0; got < answer.size() && tries < kPatience; ++tries) {
        const int n = ftdi_->read(answer.data() + got, static_cast<int>(answer.size() - got));
        if (n < 0)
            break;
        got += static_cast<size_t>(n);
        if (n > 0)
            tries = 0;
    }
    // No read for "nothing more" here: it would wait for the latency timer
    // every round trip. A stray byte would shift the next answers, and the
    // driven pins they must show catch it there.
    if (got != answer.size()) {
        fail();
        return false;
    }
    const uint8_t outputs = outputs_;
    const uint8_t dataOut = mpsse_ ? ftdi::mpsse::DO : ftdi::syncbb::DO;
    for (size_t i = 0; i < wanted_.size(); ++i) {
        const uint8_t pins = answer[wanted_[i]];
        // The lines we drive must read back as driven, or the answers are not ours.
        if ((pins & outputs) != checked_[i]) {
            fail();
            return false;
        }
        answers_.push_back((pins & dataOut) ? 1 : 0);
    }
    wanted_.clear();
    checked_.clear();
    pendingAnswers_ = 0;
    return true;
}

void FtdiAccess::out(uint16_t address, uint8_t value)
{
    if (address == lines::USB) {
        data_ = value;
        queuePins(pinsFor(value));
        send();
    } else if (address == lines::USB + 2) {
        control_ = value;
    }
}

uint8_t FtdiAccess::in(uint16_t address)
{
    if (address == lines::USB) {
        // Not the byte last written: the pins are read back, and send()
        // checks that they show what is driven; a board that does not
        // answers lines that differ.
        answers_.clear();
        queueSample();
        if (!send())
            return static_cast<uint8_t>(data_ ^ (lines::CS | lines::CLK | lines::DI | lines::ORG));
        return data_;
    }
    if (address == lines::USB + 2)
        return control_;
    if (address != lines::USB + 1)
        return 0xFF;
    answers_.clear();
    queueSample();
    if (!send() || answers_.empty())
        return 0x40; // DO low: nothing to believe; failed() says so
    // No busy wire: the Ack bit always reads ready.
    return static_cast<uint8_t>(0x40 | (answers_.back() ? lines::STATUS_DO : 0));
}

void FtdiAccess::waitMs(int ms)
{
    send();
    if (ftdi_)
        ftdi_->sleepMs(ms);
}

uint8_t FtdiAccess::play(const wire::Transaction* run, size_t count, uint8_t data, wire::Outcome* outcomes)
{
    using wire::Step;
    answers_.clear();
    // Where each transaction started and ended, and which answers hold its samples.
    struct Played {
        uint8_t start = 0;
        uint8_t end = 0;
        std::vector<size_t> samples;
    };
    std::vector<Played> played(count);
    size_t playedCount = 0;
    uint8_t lines = data;
    bool runEnds = false;
    for (size_t t = 0; t < count && !runEnds; ++t) {
        const std::vector<wire::Op>& ops = run[t].ops();
        wire::Outcome& o = outcomes[t];
        Played& p = played[t];
        o.played = true;
        p.start = lines;
        ++playedCount;
        // A transaction that ends in a completion wait changes the memory: its
        // checks are made before what follows them is sent. Elsewhere the
        // whole run is sent and judged from the answers.
        bool writes = false;
        for (const wire::Op& op : ops)
            writes = writes || op.step == Step::Wait;
        for (size_t i = 0; i < ops.size() && !o.lost && o.at < 0; ++i) {
            const wire::Op& op = ops[i];
            bool ends = false;
            switch (op.step) {
            case Step::Port: ends = !open_ || failed_; break;
            case Step::Power: ends = !wire::powered(lines); break;
            case Step::Lines:
                lines = wire::apply(lines, op);
                queuePins(pinsFor(lines));
                break;
            case Step::Sample: p.samples.push_back(queueSample()); break;
            case Step::Expect:
                if (!writes)
                    break;
                if (!send()) {
                    o.lost = true;
                    break;
                }
                if (p.samples.empty() || answers_[p.samples.back()] != op.expect) {
                    lines = static_cast<uint8_t>(lines & ~op.clear);
                    queuePins(pinsFor(lines));
                    ends = true;
                }
                break;
            case Step::Wait: {
                wire::CompletionPolls polls(op.value);
                const size_t mark = answers_.size() + wanted_.size();
                while (!polls.over() && !failed_) {
                    for (int k = 0; k < kPollBatch; ++k)
                        queueSample();
                    if (!send())
                        break;
                    for (size_t k = mark; k < answers_.size() && !polls.over(); ++k)
                        polls.feed(answers_[k] == 1);
                    answers_.resize(mark);
                }
                o.firstPhase = polls.first();
                o.secondPhase = polls.second();
                o.timedOut = polls.timedOut();
                o.lost = failed_;
                break;
            }
            }
            if (ends) {
                o.code = op.value;
                o.at = static_cast<int>(i);
            }
        }
        p.end = lines;
        runEnds = o.stopsRun();
    }
    send();
    if (failed_) {
        // Some answers never came back: the first transaction still waiting
        // for its samples is where the device was lost.
        for (size_t t = 0; t < playedCount; ++t) {
            const bool waiting = !played[t].samples.empty() && played[t].samples.back() >= answers_.size();
            if (waiting || outcomes[t].lost || t + 1 == playedCount) {
                outcomes[t].lost = true;
                for (size_t later = t + 1; later < count; ++later)
                    outcomes[later].reset();
                playedCount = t + 1;
                break;
            }
        }
    }

    // The answers are in: each transaction is judged as the parallel port
    // would have played it, and the first that ends early ends the run.
    uint8_t end = lines;
    for (size_t t = 0; t < playedCount; ++t) {
        const std::vector<wire::Op>& ops = run[t].ops();
        wire::Outcome& o = outcomes[t];
        const Played& p = played[t];
        // Ended while playing: judged up to that step already.
        const size_t limit = o.at >= 0 ? static_cast<size_t>(o.at) + 1 : ops.size();
        uint8_t l = p.start;
        bool endedHere = false;
        size_t s = 0;
        for (size_t i = 0; i < limit && !o.lost && !endedHere; ++i) {
            const wire::Op& op = ops[i];
            if (op.step == Step::Lines)
                l = wire::apply(l, op);
            else if (op.step == Step::Sample && s < p.samples.size() && p.samples[s] < answers_.size())
                o.add(answers_[p.samples[s++]]);
            else if (op.step == Step::Expect && o.at < 0
                     && (o.samples == 0 || o.sample[static_cast<size_t>(o.samples - 1)] != op.expect)) {
                o.code = op.value;
                o.at = static_cast<int>(i);
                l = static_cast<uint8_t>(l & ~op.clear);
                endedHere = true;
            }
        }
        end = endedHere ? l : p.end;
        if (o.stopsRun()) {
            for (size_t later = t + 1; later < count; ++later)
                outcomes[later].reset();
            // The device may have gone on: the lines go back where the
            // parallel port would have left them.
            queuePins(pinsFor(end));
            send();
            return end;
        }
    }
    return end;
}

PortRefusal FtdiAccess::refusal() const
{
    using Reason = PortRefusal::Reason;
    PortRefusal why;
    why.usb = true;
    why.programmer = chosen_ ? ftdiChipName(device_.chip) : "FTDI";
    switch (lastClaim_) {
    case Claim::NoLibrary:
        why.reason = Reason::NoLibrary;
        why.library = "libftdi";
        why.detail = error_;
        break;
    case Claim::NoDevice: why.reason = Reason::NoDevice; break;
    case Claim::NotNamed: why.reason = Reason::NotNamed; break;
    case Claim::Denied: why.reason = Reason::Denied; break;
    case Claim::Busy: why.reason = Reason::Busy; break;
    case Claim::KernelDriver: why.reason = Reason::KernelDriver; break;
    case Claim::NoAnswer: why.reason = Reason::NoAnswer; break;
    default: break;
    }
    return why;
}

UsbDevice usbDeviceOf(const FtdiDevice& device)
{
    static const uint16_t products[] = {0x6014, 0x6010, 0x6011, 0x6001, 0x6015, 0x6010, 0x6015};
    UsbDevice d;
    d.kind = ftdiChipName(device.chip);
    d.serial = device.serial;
    d.bus = device.bus;
    d.address = device.address;
    d.vendor = ftdiids::kVendor;
    d.product = products[static_cast<int>(device.chip)];
    d.asks = true;
    return d;
}

std::string FtdiAccess::describePort(uint16_t base)
{
    if (base != lines::USB || !chosen_)
        return {};
    return describeUsbDevice(usbDeviceOf(device_));
}
