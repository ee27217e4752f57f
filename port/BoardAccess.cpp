#include "port/BoardAccess.h"
#include "port/Lines.h"

namespace {
constexpr uint8_t kDriven = lines::CS | lines::CLK | lines::DI | lines::ORG;
constexpr int kSampleUs = 2;
}

BoardAccess::BoardAccess(std::vector<std::unique_ptr<Board>> boards) : boards_(std::move(boards)) {}

BoardAccess::~BoardAccess()
{
    release();
}

std::vector<UsbDevice> BoardAccess::usbDevices()
{
    std::vector<UsbDevice> all;
    for (const auto& board : boards_) {
        std::vector<UsbDevice> found = board->list();
        all.insert(all.end(), found.begin(), found.end());
    }
    return all;
}

bool BoardAccess::claim(uint16_t base)
{
    release();
    refusal_ = PortRefusal();
    refusal_.usb = true;
    refusal_.number = chosen_;
    if (base != lines::USB)
        return false;
    // Which board, and which backend lists it.
    Board* owner = nullptr;
    UsbDevice device;
    int number = 0;
    for (const auto& board : boards_) {
        for (const UsbDevice& found : board->list()) {
            ++number;
            const bool wanted = chosen_ > 0 ? number == chosen_ : found.programs && !found.asks && !owner;
            if (wanted && !owner) {
                owner = board.get();
                device = found;
            }
        }
    }
    refusal_.plugged = number;
    using Reason = PortRefusal::Reason;
    if (!owner) {
        refusal_.reason = Reason::NoDevice;
        return false;
    }
    refusal_.programmer = device.kind;
    if (!device.programs) {
        refusal_.reason = Reason::SerialMode;
        return false;
    }
    switch (owner->open(device)) {
    case Board::Open::Ok: break;
    case Board::Open::NoDevice: refusal_.reason = Reason::NoDevice; return false;
    case Board::Open::Denied: refusal_.reason = Reason::Denied; return false;
    case Board::Open::Busy: refusal_.reason = Reason::Busy; return false;
    case Board::Open::WrongMode: refusal_.reason = Reason::SerialMode; return false;
    case Board::Open::NoAnswer:
        refusal_.reason = Reason::NoAnswer;
        refusal_.detail = owner->openError();
        return false;
    case Board::Open::NoLibrary:
        refusal_.reason = Reason::NoLibrary;
        refusal_.library = owner->model().library;
        refusal_.detail = owner->openError();
        return false;
    }
    open_ = owner;
    failed_ = false;
    queued_ = false;
    spare_ = -1;
    data_ = 0;
    control_ = 0;
    lines_ = 0;
    refusal_.reason = Reason::None;
    return true;
}

void BoardAccess::release()
{
    if (!open_)
        return;
    flush();
    open_->close();
    open_ = nullptr;
    queued_ = false;
    spare_ = -1;
}

std::string BoardAccess::name() const
{
    if (open_)
        return open_->model().kind;
    return boards_.empty() ? std::string("USB") : std::string(boards_.front()->model().kind);
}

bool BoardAccess::drivesOrg() const
{
    return open_ ? open_->model().drivesOrg : true;
}

std::string BoardAccess::describePort(uint16_t base)
{
    if (base != lines::USB)
        return {};
    const std::vector<UsbDevice> devices = usbDevices();
    if (chosen_ > 0 && chosen_ <= static_cast<int>(devices.size()))
        return describeUsbDevice(devices[static_cast<size_t>(chosen_ - 1)]);
    for (const UsbDevice& device : devices)
        if (device.programs && !device.asks)
            return describeUsbDevice(device);
    return {};
}

void BoardAccess::fail()
{
    failed_ = true;
    queued_ = false;
    spare_ = -1;
}

bool BoardAccess::send()
{
    if (!open_ || failed_) {
        queued_ = false;
        return false;
    }
    if (!queued_)
        return true;
    queued_ = false;
    queuedSamples_ = 0;
    ++sends_;
    if (!open_->send(got_)) {
        fail();
        return false;
    }
    sentUpTo_ = queuedUpTo_;
    return true;
}

void BoardAccess::queueLines(uint8_t data)
{
    const uint8_t lines = data & kDriven;
    if (lines == lines_ || !open_ || failed_)
        return;
    if (open_->room() == 0)
        send();
    lines_ = lines;
    spare_ = -1;
    open_->queueLines(lines);
    queued_ = true;
}

void BoardAccess::queueSample()
{
    if (!open_ || failed_)
        return;
    if (open_->room() == 0)
        send();
    open_->queueSample();
    ++queuedSamples_;
    queued_ = true;
}

void BoardAccess::queueWait(int us)
{
    if (!open_ || failed_)
        return;
    if (open_->room() == 0)
        send();
    open_->queueWait(us);
    queued_ = true;
}

void BoardAccess::flush()
{
    send();
}

void BoardAccess::out(uint16_t address, uint8_t value)
{
    if (address == lines::USB + 2) {
        control_ = value;
        return;
    }
    if (address != lines::USB)
        return;
    const bool csFalls = (data_ & lines::CS) && !(value & lines::CS);
    data_ = value;
    queueLines(value);
    if (csFalls)
        flush();
}

uint8_t BoardAccess::in(uint16_t address)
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
        // The port layer reads twice: both samples in one round trip.
        if (open_ && !failed_ && open_->room() < 2)
            flush();
        got_.clear();
        queueSample();
        queueSample();
        if (!send() || got_.size() != 2)
            return 0x40; // DO low: nothing to believe; failed() says so
        sample = got_[0];
        spare_ = got_[1];
    }
    // No board has a busy wire: the Ack bit always reads ready.
    return static_cast<uint8_t>(0x40 | (sample ? lines::STATUS_DO : 0));
}

void BoardAccess::waitMs(int ms)
{
    flush();
    if (open_)
        open_->sleepMs(ms);
}

bool BoardAccess::poll(wire::CompletionPolls& polls)
{
    // The first polls were queued behind the instruction.
    if (!send() || got_.size() != static_cast<size_t>(kFirstPolls + kPollsPerSend))
        return false;
    bool more = true;
    for (int poll = 0; poll < kFirstPolls + kPollsPerSend && more; ++poll) {
        // Not busy microseconds after CS rose: the memory did not start a
        // cycle and will not; the remaining polls would all read ready.
        if (poll == kFirstPolls)
            while (more && polls.phase() == 1)
                more = polls.feed(true);
        if (more)
            more = polls.feed(got_[static_cast<size_t>(poll)] != 0);
    }
    // Busy: more polls, a round trip at a time, until it is over.
    while (more) {
        got_.clear();
        for (int poll = 0; poll < kPollsPerSend; ++poll) {
            queueWait(kPollSpacingUs);
            queueSample();
        }
        if (!send() || got_.size() != static_cast<size_t>(kPollsPerSend))
            return false;
        for (size_t i = 0; i < got_.size() && more; ++i)
            more = polls.feed(got_[i] != 0);
    }
    return true;
}

uint8_t BoardAccess::play(const wire::Transaction* run, size_t count, uint8_t data, wire::Outcome* outcomes)
{
    using wire::Step;
    flush();
    got_.clear();
    queuedUpTo_ = 0;
    sentUpTo_ = 0;
    size_t next = 0;     // the next sample of got_ to judge
    size_t judged = 0;   // transactions judged so far
    uint8_t walk = data; // the lines as queued

    // Sends what is queued and judges the transactions queued so far as the
    // parallel port would have played them. True when the run stops there.
    auto settle = [&](size_t upTo) {
        const bool portUp = open_ && !failed_;
        send();
        for (; judged < upTo; ++judged) {
            wire::Outcome& outcome = outcomes[judged];
            outcome.played = true;
            // Not all of it reached the board: nothing it sampled counts.
            if (judged >= sentUpTo_) {
                outcome.lost = true;
                ++judged;
                return true;
            }
            const std::vector<wire::Op>& ops = run[judged].ops();
            for (size_t index = 0; index < ops.size(); ++index) {
                const wire::Op& op = ops[index];
                bool ends = false;
                switch (op.step) {
                case Step::Port: ends = !portUp; break;
                case Step::Power: ends = !wire::powered(data); break;
                case Step::Lines: data = wire::apply(data, op); break;
                case Step::Sample:
                    if (next >= got_.size()) {
                        outcome.lost = true;
                        ++judged;
                        return true;
                    }
                    outcome.add(got_[next++]);
                    break;
                case Step::Expect:
                    if (outcome.samples == 0 || outcome.sample[static_cast<size_t>(outcome.samples - 1)] != op.expect) {
                        data = static_cast<uint8_t>(data & ~op.clear);
                        ends = true;
                    }
                    break;
                case Step::Wait: break; // never in a batch
                }
                if (ends) {
                    outcome.code = op.value;
                    outcome.at = static_cast<int>(index);
                    outcome.lost = op.step == Step::Port && failed_;
                    break;
                }
            }
            if (outcome.stopsRun()) {
                ++judged;
                return true;
            }
        }
        got_.clear();
        next = 0;
        return false;
    };
    // After a stop the board ran on: the lines go back where the parallel
    // port would have left them.
    auto putBack = [&]() {
        queueLines(data);
        flush();
        return data;
    };

    for (size_t t = 0; t < count; ++t) {
        const std::vector<wire::Op>& ops = run[t].ops();
        bool waits = false;
        for (const wire::Op& op : ops)
            waits = waits || op.step == Step::Wait;
        if (!waits) {
            bool hostStop = false;
            for (const wire::Op& op : ops) {
                switch (op.step) {
                case Step::Port: hostStop = hostStop || !open_ || failed_; break;
                case Step::Power: hostStop = hostStop || !wire::powered(walk); break;
                case Step::Lines:
                    walk = wire::apply(walk, op);
                    queueLines(walk);
                    break;
                case Step::Sample: queueSample(); break;
                case Step::Expect:
                case Step::Wait: break;
                }
            }
            queuedUpTo_ = t + 1;
            if ((hostStop || t + 1 == count) && settle(t + 1))
                return putBack();
            if (hostStop)
                walk = data;
            continue;
        }
        // A transaction that changes the memory: played up to each check,
        // then its completion wait polled a round trip at a time.
        if (judged < t && settle(t))
            return putBack();
        wire::Outcome& outcome = outcomes[t];
        outcome.played = true;
        judged = t + 1;
        got_.clear();
        next = 0;
        for (size_t index = 0; index < ops.size(); ++index) {
            const wire::Op& op = ops[index];
            bool ends = false;
            switch (op.step) {
            case Step::Port: ends = !open_ || failed_; break;
            case Step::Power: ends = !wire::powered(data); break;
            case Step::Lines:
                data = wire::apply(data, op);
                queueLines(data);
                break;
            case Step::Sample: queueSample(); break;
            case Step::Expect:
                if (!send() || next >= got_.size()) {
                    outcome.lost = true;
                    return data;
                }
                outcome.add(got_[next++]);
                if (outcome.sample[static_cast<size_t>(outcome.samples - 1)] != op.expect) {
                    data = static_cast<uint8_t>(data & ~op.clear);
                    ends = true;
                }
                break;
            case Step::Wait: {
                wire::CompletionPolls polls(op.value);
                // Samples not checked yet go first; the instruction and its
                // first polls then stay in one round trip.
                if (queuedSamples_ > 0 && !send()) {
                    outcome.lost = true;
                    return data;
                }
                while (next < got_.size())
                    outcome.add(got_[next++]);
                got_.clear();
                next = 0;
                if (!open_ || failed_) {
                    outcome.lost = true;
                    return data;
                }
                for (int poll = 0; poll < kFirstPolls + kPollsPerSend; ++poll) {
                    queueWait(poll < kFirstPolls ? kSampleUs : kPollSpacingUs);
                    queueSample();
                }
                if (!this->poll(polls)) {
                    outcome.lost = true;
                    return data;
                }
                got_.clear();
                next = 0;
                outcome.firstPhase = polls.first();
                outcome.secondPhase = polls.second();
                outcome.timedOut = polls.timedOut();
                break;
            }
            }
            if (ends) {
                outcome.code = op.value;
                outcome.at = static_cast<int>(index);
                outcome.lost = op.step == Step::Port && failed_;
                break;
            }
        }
        if (outcome.stopsRun())
            return putBack();
        got_.clear();
        next = 0;
        walk = data;
    }
    flush();
    return data;
}
