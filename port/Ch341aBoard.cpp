#include "port/Ch341aBoard.h"
#include <algorithm>
#include <cstring>
#include "port/Lines.h"
#include "port/UsbProgrammers.h"
#include "port/Wiring.h"

// The drawn adapter and the backend must agree on every wire.
static_assert(kUsbWiring[0].mask == ch341a::D0_CS && kUsbWiring[0].memoryPin == 1, "CS on D0");
static_assert(kUsbWiring[1].mask == ch341a::D3_CLK && kUsbWiring[1].memoryPin == 2, "CLK on D3");
static_assert(kUsbWiring[2].mask == ch341a::D5_DI && kUsbWiring[2].memoryPin == 3, "DI on D5");
static_assert(kUsbWiring[3].mask == ch341a::D7_DO && kUsbWiring[3].memoryPin == 4, "DO on D7");
static_assert(Ch341aBoard::kLongestWaitUs == (0xFF & ~ch341a::kWait), "a wait's microseconds fill its low bits");

namespace {
constexpr uint8_t kCheckedPins = ch341a::D0_CS | ch341a::D3_CLK | ch341a::D5_DI;
constexpr size_t kRoom = ch341a::kPacket - 2; // less the stream's opening and end
// Line states, samples and pauses per send: far more than a run of the
// engine's transactions, which then goes in one batch.
constexpr size_t kItemsPerSend = size_t(1) << 20;

// Whether a signal of the memory has a wire of its own to the chip.
bool wired(const UsbBoardLook& look, const char* signal)
{
    for (size_t i = 0; i < look.wires; ++i)
        if (std::strcmp(look.wiring[i].memorySignal, signal) == 0 && look.wiring[i].reg != 0)
            return true;
    return false;
}
}

std::vector<uint8_t> ch341aPackets(const std::vector<uint8_t>& commands, int perTransfer,
                                   std::vector<size_t>& transfers)
{
    // Every packet but the last is full: no transfer ends early.
    std::vector<uint8_t> bytes;
    transfers.clear();
    size_t packet = 0;
    size_t length = 0;
    for (size_t at = 0; at < commands.size(); at += kRoom, ++packet) {
        const size_t take = std::min(kRoom, commands.size() - at);
        bytes.push_back(ch341a::kStream);
        bytes.insert(bytes.end(), commands.begin() + static_cast<std::ptrdiff_t>(at),
                     commands.begin() + static_cast<std::ptrdiff_t>(at + take));
        bytes.push_back(ch341a::kEnd);
        length += take + 2;
        if ((packet + 1) % static_cast<size_t>(perTransfer) == 0 || at + take == commands.size()) {
            transfers.push_back(length);
            length = 0;
        }
    }
    return bytes;
}

Ch341aBoard::Ch341aBoard(std::unique_ptr<UsbBulk> usb, std::string usbError)
    : usb_(std::move(usb)), usbError_(std::move(usbError))
{
}

Ch341aBoard::~Ch341aBoard()
{
    close();
}

const BoardModel& Ch341aBoard::model() const
{
    static const BoardModel model = [] {
        const UsbModel& row = *usbModel(ch341a::kVendor, ch341a::kProduct);
        BoardModel m;
        m.kind = row.kind;
        m.vendor = row.vendor;
        m.product = row.product;
        m.library = row.library;
        m.mustBeNamed = row.askGroup != nullptr;
        m.wiring = row.look->wiring;
        m.wires = row.look->wires;
        m.wiringTitle = row.look->title;
        // ORG is the adapter's jumper; there is no busy pin.
        m.drivesOrg = wired(*row.look, "ORG");
        m.hasBusy = wired(*row.look, "Busy");
        return m;
    }();
    return model;
}

std::vector<UsbDevice> Ch341aBoard::list()
{
    return usb_ ? usb_->list() : std::vector<UsbDevice>();
}

uint8_t Ch341aBoard::pinsFor(uint8_t data)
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

Board::Open Ch341aBoard::open(const UsbDevice& device)
{
    close();
    if (!usb_)
        return Open::NoLibrary;
    switch (usb_->open(device)) {
    case UsbBulk::Open::Ok: break;
    case UsbBulk::Open::NoDevice: return Open::NoDevice;
    case UsbBulk::Open::Denied: return Open::Denied;
    case UsbBulk::Open::Busy: return Open::Busy;
    case UsbBulk::Open::Failed: return Open::NoAnswer;
    }
    open_ = true;
    pins_ = 0;
    settledUs_ = 0;
    // An answer left by a run cut off between its OUT and its IN would be
    // taken for the next one's.
    drained_ = usb_->drain();
    // Every line low in the output latch before the pins become outputs, so
    // they never drive the latch's old levels; then one read to see that the
    // device answers and that its pins show what we drive.
    const std::vector<uint8_t> commands = {ch341a::kOutput, static_cast<uint8_t>(ch341a::kDirection | ch341a::kOutputs),
                                           static_cast<uint8_t>(ch341a::kWait | kSampleUs), ch341a::kRead};
    std::vector<uint8_t> answer;
    size_t done = 0;
    if (!exchange(commands, answer, done) || answer.size() != 1 || !drivenPinsAgree(answer[0], 0, kCheckedPins)) {
        close();
        return Open::NoAnswer;
    }
    return Open::Ok;
}

void Ch341aBoard::close()
{
    clearQueue();
    if (!open_)
        return;
    usb_->close();
    open_ = false;
}

void Ch341aBoard::clearQueue()
{
    commands_.clear();
    driven_.clear();
    itemEnds_.clear();
    linesQueued_ = false;
}

void Ch341aBoard::queueLines(uint8_t data)
{
    // ORG and the supply have no wire: a state that changes only them is nothing to send.
    const uint8_t pins = pinsFor(data);
    if (pins != pins_) {
        pins_ = pins;
        settledUs_ = 0;
        linesQueued_ = true;
        commands_.push_back(static_cast<uint8_t>(ch341a::kOutput | pins));
        commands_.push_back(ch341a::kWait | kHoldUs);
    }
    itemEnds_.push_back(commands_.size());
}

void Ch341aBoard::queueSample()
{
    // DO settles the clock-to-output delay after the last change; a pause
    // queued since counts.
    if (settledUs_ < kSampleUs) {
        commands_.push_back(static_cast<uint8_t>(ch341a::kWait | (kSampleUs - settledUs_)));
        settledUs_ = kSampleUs;
    }
    commands_.push_back(ch341a::kRead);
    driven_.push_back(pins_);
    itemEnds_.push_back(commands_.size());
}

void Ch341aBoard::queueWait(int us)
{
    while (us > 0) {
        const int now = std::min(us, kLongestWaitUs);
        commands_.push_back(static_cast<uint8_t>(ch341a::kWait | now));
        us -= now;
        settledUs_ = std::min(settledUs_ + now, 1 << 20);
    }
    itemEnds_.push_back(commands_.size());
}

size_t Ch341aBoard::room() const
{
    // Not gathering: a line change goes before whatever comes next.
    if (!gather && linesQueued_)
        return 0;
    return itemEnds_.size() < kItemsPerSend ? kItemsPerSend - itemEnds_.size() : 0;
}

void Ch341aBoard::sleepMs(int ms)
{
    if (usb_)
        usb_->sleepMs(ms);
}

bool Ch341aBoard::send(std::vector<uint8_t>& samples)
{
    delivered_ = 0;
    const size_t items = itemEnds_.size();
    if (!open_) {
        clearQueue();
        return false;
    }
    if (commands_.empty()) {
        delivered_ = items;
        clearQueue();
        return true;
    }
    std::vector<uint8_t> answers;
    size_t done = 0;
    bool ok = exchange(commands_, answers, done);
    if (!ok) {
        // Only the answers of what surely arrived.
        const size_t reads = static_cast<size_t>(
            std::count(commands_.begin(), commands_.begin() + static_cast<std::ptrdiff_t>(done), ch341a::kRead));
        answers.resize(std::min(answers.size(), reads));
    }
    // The pins we drive must read back as driven, or the answers are not
    // what the memory said: nothing of the batch is to be believed.
    for (size_t i = 0; i < answers.size(); ++i) {
        if (!drivenPinsAgree(answers[i], driven_[i], kCheckedPins)) {
            answers.clear();
            done = 0;
            ok = false;
            break;
        }
    }
    for (uint8_t answer : answers)
        samples.push_back((answer & ch341a::D7_DO) ? kSampleDo : 0);
    if (ok) {
        delivered_ = items;
    } else {
        while (delivered_ < items && itemEnds_[delivered_] <= done)
            ++delivered_;
    }
    clearQueue();
    return ok;
}

bool Ch341aBoard::exchange(const std::vector<uint8_t>& commands, std::vector<uint8_t>& answers, size_t& delivered)
{
    delivered = 0;
    if (!open_)
        return false;
    // Packets of one stream each; the reads of a packet come back in one IN.
    std::vector<size_t> lengths;
    const std::vector<uint8_t> bytes = ch341aPackets(commands, kPacketsPerTransfer, lengths);
    const size_t packets = (commands.size() + kRoom - 1) / kRoom;
    std::vector<int> readsIn(packets);
    for (size_t p = 0; p < packets; ++p) {
        const auto from = commands.begin() + static_cast<std::ptrdiff_t>(p * kRoom);
        const auto to = commands.begin() + static_cast<std::ptrdiff_t>(std::min(commands.size(), (p + 1) * kRoom));
        readsIn[p] = static_cast<int>(std::count(from, to, ch341a::kRead));
    }
    // The transfers: each OUT followed by the INs of its packets that read.
    // Each OUT carries its own packets only: one carrying the rest of the
    // batch would hold the device's answers behind it.
    std::vector<uint8_t> buffers(packets * ch341a::kPacket);
    std::vector<UsbBulk::Transfer> list;
    std::vector<int> expected;   // per transfer: bytes an IN must bring, -1 for an OUT
    std::vector<size_t> carried; // per transfer: sub-commands an OUT carries
    size_t offset = 0;
    for (size_t t = 0; t < lengths.size(); ++t) {
        const size_t first = t * kPacketsPerTransfer;
        const size_t last = std::min(packets, first + kPacketsPerTransfer);
        UsbBulk::Transfer out;
        out.out = bytes.data() + offset;
        out.length = static_cast<int>(lengths[t]);
        list.push_back(out);
        expected.push_back(-1);
        carried.push_back(std::min(commands.size(), last * kRoom) - first * kRoom);
        offset += lengths[t];
        for (size_t p = first; p < last; ++p) {
            if (readsIn[p] == 0)
                continue;
            UsbBulk::Transfer in;
            in.in = buffers.data() + p * ch341a::kPacket;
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
    size_t got = 0;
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
            if (whole) {
                answers.insert(answers.end(), t.in, t.in + t.moved);
                got += static_cast<size_t>(t.moved);
            }
        }
    }
    if (whole)
        done += pending;
    delivered = done;
    size_t wanted = 0;
    for (int reads : readsIn)
        wanted += static_cast<size_t>(reads);
    return sent && whole && got == wanted;
}
