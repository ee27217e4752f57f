#include "port/Ch341aAccess.h"
#include <algorithm>
#include <cstdio>
#include "port/Board.h"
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
        // would end the transfer, so that one is filled with waits of 0 us
        // inside its stream; nothing follows the end of a stream.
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

Ch341aAccess::Ch341aAccess(std::unique_ptr<UsbBulk> usb, std::string usbError)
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
    const std::vector<UsbDevice> devices = usb_->list();
    plugged_ = static_cast<int>(devices.size());
    const UsbDevice* device = nullptr;
    if (chosen_ > 0) {
        if (chosen_ <= plugged_)
            device = &devices[static_cast<size_t>(chosen_ - 1)];
    } else {
        for (const UsbDevice& candidate : devices)
            if (!device && candidate.programs)
                device = &candidate;
        // Only boards in serial mode: that is what to mend.
        if (!device && !devices.empty())
            device = &devices.front();
    }
    if (!device) {
        lastClaim_ = Claim::NoDevice;
        return false;
    }
    if (!device->programs) {
        lastClaim_ = Claim::SerialMode;
        return false;
    }
    switch (usb_->open(*device)) {
    case UsbBulk::Open::Ok: break;
    case UsbBulk::Open::NoDevice: lastClaim_ = Claim::NoDevice; return false;
    case UsbBulk::Open::Denied: lastClaim_ = Claim::Denied; return false;
    case UsbBulk::Open::Busy: lastClaim_ = Claim::Busy; return false;
    case UsbBulk::Open::Failed: lastClaim_ = Claim::NoAnswer; return false;
    }
    open_ = true;
    failed_ = false;
    spare_ = -1;
    data_ = 0;
    pins_ = 0;
    // An answer left by a run cut off between its OUT and its IN would be
    // taken for the next one's.
    drained_ = usb_->drain();
    // Every line low in the output latch before the pins become outputs, so
    // they never drive the latch's old levels; then one read to see that the
    // device answers and that its pins show what we drive.
    pending_ = {ch341a::kOutput, static_cast<uint8_t>(ch341a::kDirection | ch341a::kOutputs)};
    uint8_t answer[2];
    if (!send(1, answer) || !drivenPinsAgree(answer[0], 0, kCheckedPins)) {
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
    bool driven = got == reads;
    for (int i = 0; driven && i < reads; ++i)
        driven = drivenPinsAgree(buffer[i], pins_, kCheckedPins);
    if (!driven) {
        fail();
        return false;
    }
    std::copy(buffer, buffer + reads, answer);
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
    case Claim::SerialMode: why.reason = Reason::SerialMode; break;
    default: break;
    }
    why.number = chosen_;
    why.plugged = plugged_;
    return why;
}

std::string Ch341aAccess::describePort(uint16_t base)
{
    if (base != lines::USB || !usb_)
        return {};
    const std::vector<UsbDevice> devices = usb_->list();
    for (const UsbDevice& device : devices)
        if (device.programs)
            return describeUsbDevice(device);
    return devices.empty() ? std::string() : describeUsbDevice(devices.front());
}

std::vector<UsbDevice> Ch341aAccess::usbDevices()
{
    return usb_ ? usb_->list() : std::vector<UsbDevice>();
}

bool Ch341aAccess::exchange(const std::vector<uint8_t>& commands, std::vector<uint8_t>& samples, size_t* delivered,
                            const std::vector<uint8_t>* driven)
{
    if (delivered)
        *delivered = 0;
    if (failed_ || !open_)
        return false;
    // Packets of one stream each; the reads of a packet come back in one IN.
    std::vector<uint8_t> bytes;
    std::vector<int> readsIn;  // per packet
    std::vector<size_t> takes; // sub-commands per packet
    std::vector<size_t> sizes; // bytes per packet
    for (size_t at = 0; at < commands.size(); at += kRoom) {
        const size_t take = std::min(kRoom, commands.size() - at);
        const size_t packet = readsIn.size();
        const bool lastOfTransfer = (packet + 1) % kPacketsPerTransfer == 0 || at + take == commands.size();
        bytes.push_back(ch341a::kStream);
        bytes.insert(bytes.end(), commands.begin() + at, commands.begin() + at + take);
        // Only the last packet of a transfer may be short, or the transfer would end there.
        if (!lastOfTransfer)
            bytes.insert(bytes.end(), kRoom - take, ch341a::kWait);
        bytes.push_back(ch341a::kEnd);
        sizes.push_back(take + 2 + (lastOfTransfer ? 0 : kRoom - take));
        readsIn.push_back(
            static_cast<int>(std::count(commands.begin() + at, commands.begin() + at + take, ch341a::kRead)));
        takes.push_back(take);
    }
    // The transfers: each OUT followed by the INs of its packets that read.
    std::vector<uint8_t> answers(readsIn.size() * ch341a::kPacket);
    std::vector<UsbBulk::Transfer> list;
    std::vector<int> expected;   // per transfer: bytes an IN must bring, -1 for an OUT
    std::vector<size_t> carried; // per transfer: sub-commands an OUT carries
    size_t offset = 0;
    for (size_t first = 0; first < readsIn.size(); first += kPacketsPerTransfer) {
        const size_t last = std::min(readsIn.size(), first + kPacketsPerTransfer);
        // Each OUT carries its own packets only: one carrying the rest of
        // the batch would hold the device's answers behind it.
        size_t length = 0;
        for (size_t p = first; p < last; ++p)
            length += sizes[p];
        UsbBulk::Transfer out;
        out.out = bytes.data() + offset;
        out.length = static_cast<int>(length);
        list.push_back(out);
        expected.push_back(-1);
        size_t inside = 0;
        for (size_t p = first; p < last; ++p)
            inside += takes[p];
        carried.push_back(inside);
        offset += length;
        for (size_t p = first; p < last; ++p) {
            if (readsIn[p] == 0)
                continue;
            UsbBulk::Transfer in;
            in.in = answers.data() + p * ch341a::kPacket;
            // One packet's room: more than we asked for is as wrong as less.
            in.length = ch341a::kPacket;
            list.push_back(in);
            expected.push_back(readsIn[p]);
            carried.push_back(0);
        }
    }
    const bool sent = usb_->transfers(list.data(), list.size(), kInFlight);
    ++batches_;
    // An OUT's sub-commands count as delivered once it and its INs went well.
    size_t done = 0;
    size_t pending = 0;
    bool whole = true;
    for (size_t i = 0; i < list.size() && whole; ++i) {
        const UsbBulk::Transfer& t = list[i];
        whole = t.moved >= 0;
        if (whole && expected[i] < 0) {
            ++outTransfers_;
            whole = t.moved == t.length;
            if (whole) {
                done += pending;
                pending = carried[i];
            }
        } else if (whole) {
            ++inTransfers_;
            whole = t.moved == expected[i];
            if (whole)
                samples.insert(samples.end(), t.in, t.in + t.moved);
        }
    }
    if (whole)
        done += pending;
    if (delivered)
        *delivered = done;
    size_t wanted = 0;
    for (int reads : readsIn)
        wanted += static_cast<size_t>(reads);
    if (!sent || samples.size() != wanted) {
        fail();
        return false;
    }
    // The pins we drive must read back as driven, or the answers are not
    // what the memory said: nothing of the batch is to be believed.
    for (size_t i = 0; driven && i < samples.size() && i < driven->size(); ++i) {
        if (!drivenPinsAgree(samples[i], (*driven)[i], kCheckedPins)) {
            samples.clear();
            if (delivered)
                *delivered = 0;
            fail();
            return false;
        }
    }
    return true;
}

uint8_t Ch341aAccess::play(const wire::Transaction* run, size_t count, uint8_t data, wire::Outcome* outcomes)
{
    using wire::Step;
    flush();
    size_t first = 0;
    while (first < count) {
        // One batch: transactions up to the end of the run, or up to one
        // with a completion wait, whose later polls depend on its answers.
        // Steps the host can tell alone (no port, no supply) end it too.
        std::vector<uint8_t> commands;
        uint8_t pins = pins_;
        uint8_t lines = data;
        size_t last = first;
        bool hostStop = false;
        std::vector<size_t> ends;    // per transaction of the batch: its last sub-command
        std::vector<uint8_t> driven; // per sample: the pins driven then
        for (; last < count && !hostStop; ++last) {
            const std::vector<wire::Op>& ops = run[last].ops();
            bool waits = false;
            for (size_t index = 0; index < ops.size() && !hostStop; ++index) {
                const wire::Op& op = ops[index];
                switch (op.step) {
                case Step::Port: hostStop = !open_ || failed_; break;
                case Step::Power: hostStop = !wire::powered(lines); break;
                case Step::Lines: {
                    lines = wire::apply(lines, op);
                    const uint8_t now = pinsFor(lines);
                    if (now != pins) {
                        pins = now;
                        commands.push_back(static_cast<uint8_t>(ch341a::kOutput | pins));
                        commands.push_back(ch341a::kWait | kHoldUs);
                    }
                    break;
                }
                case Step::Sample:
                    commands.push_back(ch341a::kWait | kSampleUs);
                    commands.push_back(ch341a::kRead);
                    driven.push_back(pins);
                    break;
                case Step::Expect: break;
                case Step::Wait:
                    waits = true;
                    // Polls right after CS rises, then about a millisecond of
                    // spaced ones: a short cycle ends within this round trip.
                    for (int poll = 0; poll < kFirstPolls + kPollsPerTransfer; ++poll) {
                        commands.push_back(ch341a::kWait | (poll < kFirstPolls ? kSampleUs : kPollSpacingUs));
                        commands.push_back(ch341a::kRead);
                        driven.push_back(pins);
                    }
                    break;
                }
            }
            ends.push_back(commands.size());
            if (waits && !hostStop) {
                ++last;
                break;
            }
        }
        const bool portUp = open_ && !failed_;
        std::vector<uint8_t> samples;
        size_t delivered = commands.size();
        if (!commands.empty()) {
            exchange(commands, samples, &delivered, &driven);
            pins_ = pins;
        }

        // The batch decided as the parallel port would have played it.
        size_t next = 0;
        for (size_t t = first; t < last; ++t) {
            wire::Outcome& outcome = outcomes[t];
            outcome.played = true;
            // Not all of it reached the device: nothing it sampled counts.
            if (ends[t - first] > delivered) {
                outcome.lost = true;
                return data;
            }
            const std::vector<wire::Op>& ops = run[t].ops();
            bool ended = false;
            for (size_t index = 0; index < ops.size() && !ended; ++index) {
                const wire::Op& op = ops[index];
                bool ends = false;
                switch (op.step) {
                case Step::Port: ends = !portUp; break;
                case Step::Power: ends = !wire::powered(data); break;
                case Step::Lines: data = wire::apply(data, op); break;
                case Step::Sample:
                    if (next >= samples.size()) {
                        outcome.lost = true;
                        return data;
                    }
                    outcome.add((samples[next++] & ch341a::D7_DO) ? 1 : 0);
                    break;
                case Step::Expect:
                    if (outcome.samples == 0 || outcome.sample[static_cast<size_t>(outcome.samples - 1)] != op.expect) {
                        data = static_cast<uint8_t>(data & ~op.clear);
                        ends = true;
                    }
                    break;
                case Step::Wait: {
                    wire::CompletionPolls polls(op.value);
                    // No busy pin on the adapter: a poll is ready when DO is high.
                    if (next + kFirstPolls + kPollsPerTransfer > samples.size()) {
                        outcome.lost = true;
                        return data;
                    }
                    bool more = true;
                    for (int poll = 0; poll < kFirstPolls + kPollsPerTransfer; ++poll, ++next) {
                        // Not busy microseconds after CS rose: the memory did
                        // not start a cycle and will not. The remaining polls
                        // would all read ready.
                        if (poll == kFirstPolls)
                            while (more && polls.phase() == 1)
                                more = polls.feed(true);
                        if (more)
                            more = polls.feed((samples[next] & ch341a::D7_DO) != 0);
                    }
                    // Busy: more polls, a transfer at a time, until it is over.
                    while (more) {
                        std::vector<uint8_t> again;
                        for (int poll = 0; poll < kPollsPerTransfer; ++poll) {
                            again.push_back(ch341a::kWait | kPollSpacingUs);
                            again.push_back(ch341a::kRead);
                        }
                        std::vector<uint8_t> answers;
                        const std::vector<uint8_t> still(kPollsPerTransfer, pins_);
                        if (!exchange(again, answers, nullptr, &still)) {
                            outcome.lost = true;
                            return data;
                        }
                        for (size_t i = 0; i < answers.size() && more; ++i)
                            more = polls.feed((answers[i] & ch341a::D7_DO) != 0);
                    }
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
                    ended = true;
                }
            }
            if (outcome.stopsRun()) {
                // The device ran on past the stop; the lines go back where the
                // parallel port would have left them.
                const uint8_t back = pinsFor(data);
                if (back != pins_ && open_ && !failed_) {
                    pins_ = back;
                    pending_.push_back(static_cast<uint8_t>(ch341a::kOutput | back));
                    pending_.push_back(ch341a::kWait | kHoldUs);
                    flush();
                }
                return data;
            }
        }
        first = last;
    }
    return data;
}
