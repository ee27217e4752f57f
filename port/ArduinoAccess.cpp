#include "port/ArduinoAccess.h"
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <dirent.h>
#include <fstream>
#include <limits.h>
#include <stdlib.h>
#include "port/Lines.h"
#include "port/SerialBoards.h"

namespace {
// A batch's answer never takes longer than its slowest command (two waits
// of at most 65535 polls of 4 us): a silence this long means the board is gone.
constexpr int kAnswerMs = 1500;
// The longest command: a shift of 32 bits.
constexpr size_t kLongestCommand = 5;

bool isClockEdge(const wire::Op& op, bool rising)
{
    return op.step == wire::Step::Lines && op.clear == (rising ? 0 : lines::CLK) && op.set == (rising ? lines::CLK : 0);
}

// A ClkPulse at ops[i]: low, high, low, only the clock.
bool isPulse(const std::vector<wire::Op>& ops, size_t i)
{
    return i + 2 < ops.size() && isClockEdge(ops[i], false) && isClockEdge(ops[i + 1], true)
           && isClockEdge(ops[i + 2], false);
}

// A change of DI alone (or of nothing), as DiPut makes.
bool isDiPut(const wire::Op& op)
{
    return op.step == wire::Step::Lines && ((op.clear | op.set) & ~lines::DI) == 0;
}

void sleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
}

// The drawn board and the firmware agree on every wire.
static_assert(kSerialBoardWiring[0].mask == 0x01 && kSerialBoardWiring[0].memoryPin == 1, "CS on D8, PB0");
static_assert(kSerialBoardWiring[1].mask == 0x02 && kSerialBoardWiring[1].memoryPin == 2, "CLK on D9, PB1");
static_assert(kSerialBoardWiring[2].mask == 0x04 && kSerialBoardWiring[2].memoryPin == 3, "DI on D10, PB2");
static_assert(kSerialBoardWiring[3].mask == 0x10 && kSerialBoardWiring[3].memoryPin == 4, "DO on D12, PB4");
static_assert(kSerialBoardWiring[5].mask == 0x08 && kSerialBoardWiring[5].memoryPin == 6, "ORG on D11, PB3");
static_assert(kSerialBoardWiring[7].mask == 0x20 && kSerialBoardWiring[7].memoryPin == 8, "VCC on D13, PB5");

std::string ArduinoAccess::name() const
{
    return kSerialBoards[0].kind;
}

ArduinoAccess::~ArduinoAccess()
{
    release();
}

namespace {
std::string firstLine(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

uint16_t hexId(const std::string& text)
{
    unsigned value = 0;
    for (char c : text) {
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit < 0 || value > 0xFFF)
            return 0;
        value = value * 16 + static_cast<unsigned>(digit);
    }
    return static_cast<uint16_t>(value);
}
}

std::vector<UsbDevice> ArduinoAccess::listSysfs(const std::string& root)
{
    // /sys/class/tty/ttyACM0/device is the USB interface; its parent, the
    // device with idVendor, idProduct, serial, busnum and devnum.
    std::vector<UsbDevice> found;
    const std::string classDir = root + "/class/tty";
    DIR* dir = opendir(classDir.c_str());
    if (!dir)
        return found;
    std::vector<std::string> names;
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.rfind("ttyACM", 0) == 0 || name.rfind("ttyUSB", 0) == 0)
            names.push_back(name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        char resolved[PATH_MAX];
        if (!realpath((classDir + "/" + name + "/device").c_str(), resolved))
            continue;
        const std::string usb = std::string(resolved) + "/..";
        const uint16_t vendor = hexId(firstLine(usb + "/idVendor"));
        const uint16_t product = hexId(firstLine(usb + "/idProduct"));
        bool known = false;
        for (const arduino::UsbId& id : arduino::kUsbIds)
            known = known || (id.vendor == vendor && id.product == product);
        if (!known)
            continue;
        UsbDevice d;
        d.kind = kSerialBoards[0].kind;
        d.scheme = kSerialBoards[0].scheme;
        d.path = "/dev/" + name;
        d.vendor = vendor;
        d.product = product;
        d.serial = firstLine(usb + "/serial");
        d.bus = std::atoi(firstLine(usb + "/busnum").c_str());
        d.address = std::atoi(firstLine(usb + "/devnum").c_str());
        d.asks = true;
        found.push_back(d);
    }
    return found;
}

std::vector<std::string> firmwareHelp(const SerialBoardModel& board, const std::string& file)
{
    return {
        std::string("Micrologiciel de la carte ") + board.kind + " (ATmega328P, Uno ou Nano) : " + file,
        "Chargement avec avrdude, la carte branchée sur /dev/ttyACM0 :",
        "  avrdude -p m328p -c arduino -P /dev/ttyACM0 -b 115200 -U flash:w:" + file + ":i",
        "Les anciens chargeurs de démarrage du Nano demandent -b 57600 (port souvent /dev/ttyUSB0).",
        std::string("Ensuite : velkor-cli --port ") + board.scheme + ":/dev/ttyACM0 detect",
    };
}

void ArduinoAccess::choose(const std::string& path)
{
    path_ = path;
}

uint8_t ArduinoAccess::linesFor(uint8_t data)
{
    uint8_t l = 0;
    if (data & lines::CS)
        l |= arduino::CS;
    if (data & lines::CLK)
        l |= arduino::CLK;
    if (data & lines::DI)
        l |= arduino::DI;
    if (data & lines::ORG)
        l |= arduino::ORG;
    if (data & lines::VCC)
        l |= arduino::VCC;
    return l;
}

bool ArduinoAccess::claim(uint16_t base)
{
    release();
    lastClaim_ = Claim::None;
    if (base != lines::USB)
        return false;
    // A serial device nobody named is not touched: it may be anything.
    if (path_.empty()) {
        lastClaim_ = Claim::NotNamed;
        return false;
    }
    switch (serial_.open(path_, arduino::kBaud)) {
    case SerialPort::Open::Ok: break;
    case SerialPort::Open::Missing: lastClaim_ = Claim::Missing; return false;
    case SerialPort::Open::NotTty: lastClaim_ = Claim::NotTty; return false;
    case SerialPort::Open::Denied: lastClaim_ = Claim::Denied; return false;
    case SerialPort::Open::Busy: lastClaim_ = Claim::Busy; return false;
    case SerialPort::Open::Failed: lastClaim_ = Claim::Failed; return false;
    }
    failed_ = false;
    if (!identify()) {
        serial_.close();
        return false;
    }
    open_ = true;
    data_ = 0;
    lines_ = 0xFF;
    queueLines(0);
    if (!send()) {
        open_ = false;
        serial_.close();
        lastClaim_ = Claim::Silent;
        return false;
    }
    lastClaim_ = Claim::Ok;
    startKeepAlive();
    return true;
}

void ArduinoAccess::startKeepAlive()
{
    lastSent_ = std::chrono::steady_clock::now();
    keeperStop_ = false;
    keeper_ = std::thread([this] { keepAlive(); });
}

void ArduinoAccess::stopKeepAlive()
{
    if (!keeper_.joinable())
        return;
    {
        std::lock_guard<std::mutex> hold(keeperLock_);
        keeperStop_ = true;
    }
    keeperWake_.notify_all();
    keeper_.join();
}

void ArduinoAccess::keepAlive()
{
    std::unique_lock<std::mutex> wait(keeperLock_);
    while (!keeperStop_) {
        keeperWake_.wait_for(wait, std::chrono::milliseconds(arduino::kKeepAliveMs / 2));
        if (keeperStop_)
            break;
        std::lock_guard<std::recursive_mutex> hold(serialLock_);
        if (failed_ || !open_
            || std::chrono::steady_clock::now() - lastSent_ < std::chrono::milliseconds(arduino::kKeepAliveMs))
            continue;
        // A SYNC of its own, between two batches: nothing else is in flight.
        const uint8_t sync = arduino::kSync;
        uint8_t answer = 0;
        lastSent_ = std::chrono::steady_clock::now();
        if (!serial_.write(&sync, 1) || serial_.read(&answer, 1, kAnswerMs) != 1 || answer != arduino::kSynced)
            failed_ = true; // the next batch finds it, on its own thread
    }
}

bool ArduinoAccess::identify()
{
    // Asked again and again: the board resets as the port opens, and its
    // bootloader may swallow the first questions. No start-up banner is
    // relied on: one may come or not.
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + std::chrono::milliseconds(arduino::kIdentifyMs);
    bool heardSomething = false;
    while (std::chrono::steady_clock::now() < deadline) {
        serial_.discardInput();
        const uint8_t who = arduino::kWho;
        if (!serial_.write(&who, 1)) {
            lastClaim_ = Claim::Failed;
            return false;
        }
        std::string line;
        const auto askedAt = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() < askedAt + std::chrono::milliseconds(arduino::kAskEveryMs)) {
            uint8_t c = 0;
            const int n = serial_.read(&c, 1, arduino::kAskEveryMs);
            if (n < 0) {
                lastClaim_ = Claim::Failed;
                return false;
            }
            if (n == 0)
                break;
            heardSomething = true;
            if (c == '\n')
                break;
            if (line.size() < 64)
                line += static_cast<char>(c);
        }
        // "velkor-arduino <protocol> <room>"
        const std::string name = std::string(arduino::kIdentity) + " ";
        if (line.rfind(name, 0) != 0)
            continue;
        int protocol = 0;
        int room = 0;
        size_t at = name.size();
        while (at < line.size() && line[at] >= '0' && line[at] <= '9' && protocol < 1000)
            protocol = protocol * 10 + (line[at++] - '0');
        if (at >= line.size() || line[at] != ' ')
            continue;
        ++at;
        while (at < line.size() && line[at] >= '0' && line[at] <= '9' && room < 100000)
            room = room * 10 + (line[at++] - '0');
        if (at != line.size() || protocol == 0)
            continue;
        if (protocol != arduino::kProtocol) {
            boardProtocol_ = protocol;
            lastClaim_ = Claim::Version;
            return false;
        }
        if (room < 16)
            continue;
        room_ = static_cast<size_t>(room);
        // Answers to earlier questions may still be on their way: whatever
        // comes before the answer to this SYNC is theirs.
        const uint8_t sync = arduino::kSync;
        if (!serial_.write(&sync, 1)) {
            lastClaim_ = Claim::Failed;
            return false;
        }
        for (int i = 0; i < 256; ++i) {
            uint8_t c = 0;
            if (serial_.read(&c, 1, kAnswerMs) != 1)
                break;
            if (c == arduino::kSynced)
                return true;
        }
        lastClaim_ = Claim::Garbage;
        return false;
    }
    lastClaim_ = heardSomething ? Claim::Garbage : Claim::Silent;
    return false;
}

void ArduinoAccess::release()
{
    stopKeepAlive();
    if (!open_)
        return;
    // The memory loses its supply and every line falls before the board is
    // let go; the board would do it itself after two silent seconds.
    if (!failed_) {
        queueLines(0);
        send();
    }
    serial_.close();
    open_ = false;
    pending_.clear();
    expected_.clear();
    shiftBits_ = 0;
}

void ArduinoAccess::fail()
{
    failed_ = true;
    pending_.clear();
    expected_.clear();
    shiftBits_ = 0;
}

size_t ArduinoAccess::pendingSamples() const
{
    size_t n = 0;
    for (const Answer& a : expected_)
        if (a.kind == Answer::Kind::Samples)
            n += static_cast<size_t>(a.bits);
    if (shiftCommand_ == arduino::kIn)
        n += static_cast<size_t>(shiftBits_);
    return n;
}

void ArduinoAccess::command(const uint8_t* bytes, size_t length)
{
    pending_.insert(pending_.end(), bytes, bytes + length);
}

void ArduinoAccess::closeShift()
{
    if (shiftBits_ == 0)
        return;
    const int bits = shiftBits_;
    shiftBits_ = 0;
    uint8_t bytes[kLongestCommand] = {static_cast<uint8_t>(shiftCommand_ | (bits - 1))};
    size_t length = 1;
    if (shiftCommand_ == arduino::kOut) {
        // First bit in the top of the first byte.
        const uint32_t value = shiftValue_ << (32 - bits);
        for (int b = 0; b < (bits + 7) / 8; ++b)
            bytes[length++] = static_cast<uint8_t>(value >> (24 - 8 * b));
    } else {
        for (int b = 0; b < bits; ++b) {
            if (expected_.empty() || expected_.back().kind != Answer::Kind::Samples)
                expected_.push_back({Answer::Kind::Samples, answers_.size() + pendingSamples(), 0});
            ++expected_.back().bits;
        }
    }
    command(bytes, length);
}

// Before a new command: the batch keeps room for it and for its SYNC.
#define MAKE_ROOM()                                                                                                    \
    do {                                                                                                               \
        if (pending_.size() + kLongestCommand + 1 > room_)                                                             \
            send();                                                                                                    \
    } while (0)

void ArduinoAccess::queueLines(uint8_t lines)
{
    if (lines == lines_ || failed_ || !serial_.isOpen())
        return;
    closeShift();
    MAKE_ROOM();
    lines_ = lines;
    const uint8_t set = static_cast<uint8_t>(arduino::kSet | lines);
    command(&set, 1);
}

void ArduinoAccess::queueOutBit(int bit)
{
    if (failed_ || !open_)
        return;
    if (shiftCommand_ != arduino::kOut || shiftBits_ == arduino::kMaxShift) {
        closeShift();
        MAKE_ROOM();
        shiftCommand_ = arduino::kOut;
        shiftValue_ = 0;
    }
    shiftValue_ = (shiftValue_ << 1) | (bit ? 1u : 0u);
    ++shiftBits_;
    lines_ = static_cast<uint8_t>((lines_ & ~arduino::DI) | (bit ? arduino::DI : 0));
}

size_t ArduinoAccess::queueInBit()
{
    const size_t index = answers_.size() + pendingSamples();
    if (failed_ || !open_)
        return index;
    if (shiftCommand_ != arduino::kIn || shiftBits_ == arduino::kMaxShift) {
        closeShift();
        MAKE_ROOM();
        shiftCommand_ = arduino::kIn;
    }
    ++shiftBits_;
    return answers_.size() + pendingSamples() - 1;
}

size_t ArduinoAccess::queueSample()
{
    closeShift();
    MAKE_ROOM();
    const size_t index = answers_.size() + pendingSamples();
    if (failed_ || !open_)
        return index;
    const uint8_t sample = arduino::kSample;
    command(&sample, 1);
    if (expected_.empty() || expected_.back().kind != Answer::Kind::Samples)
        expected_.push_back({Answer::Kind::Samples, index, 0});
    ++expected_.back().bits;
    return index;
}

size_t ArduinoAccess::queueCount(uint8_t which, int limit)
{
    closeShift();
    MAKE_ROOM();
    const size_t index = counts_.size();
    if (failed_ || !open_)
        return index;
    const uint8_t bytes[] = {which, static_cast<uint8_t>(limit & 0xFF), static_cast<uint8_t>((limit >> 8) & 0xFF)};
    command(bytes, sizeof bytes);
    size_t queued = 0;
    for (const Answer& a : expected_)
        queued += a.kind == Answer::Kind::Count ? 1 : 0;
    expected_.push_back({Answer::Kind::Count, counts_.size() + queued, 0});
    return counts_.size() + queued;
}

void ArduinoAccess::queueStatus()
{
    closeShift();
    MAKE_ROOM();
    const uint8_t status = arduino::kStatus;
    command(&status, 1);
    expected_.push_back({Answer::Kind::Status, 0, 0});
}

#undef MAKE_ROOM

bool ArduinoAccess::send()
{
    closeShift();
    if (failed_ || !open_) {
        pending_.clear();
        expected_.clear();
        return false;
    }
    if (pending_.empty())
        return true;
    std::lock_guard<std::recursive_mutex> hold(serialLock_);
    lastSent_ = std::chrono::steady_clock::now();
    pending_.push_back(arduino::kSync);
    expected_.push_back({Answer::Kind::Synced, 0, 0});
    size_t length = 0;
    for (const Answer& a : expected_)
        length += a.kind == Answer::Kind::Samples ? static_cast<size_t>(a.bits + 7) / 8
                  : a.kind == Answer::Kind::Count ? 2
                                                  : 1;
    ++roundTrips_;
    const bool written = serial_.write(pending_.data(), pending_.size());
    pending_.clear();
    if (!written) {
        fail();
        return false;
    }
    std::vector<uint8_t> answer(length);
    size_t got = 0;
    while (got < length) {
        const int n = serial_.read(answer.data() + got, length - got, kAnswerMs);
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    if (got != length || answer.back() != arduino::kSynced) {
        fail();
        return false;
    }
    size_t at = 0;
    for (const Answer& a : expected_) {
        switch (a.kind) {
        case Answer::Kind::Samples:
            for (int b = 0; b < a.bits; ++b)
                answers_.push_back((answer[at + static_cast<size_t>(b / 8)] >> (7 - b % 8)) & 1);
            at += static_cast<size_t>(a.bits + 7) / 8;
            break;
        case Answer::Kind::Count:
            counts_.push_back(answer[at] | (answer[at + 1] << 8));
            at += 2;
            break;
        case Answer::Kind::Status: status_ = answer[at++]; break;
        case Answer::Kind::Synced: ++at; break;
        }
    }
    expected_.clear();
    return true;
}

void ArduinoAccess::out(uint16_t address, uint8_t value)
{
    if (address == lines::USB) {
        data_ = value;
        queueLines(linesFor(value));
        send();
    } else if (address == lines::USB + 2) {
        control_ = value;
    }
}

uint8_t ArduinoAccess::in(uint16_t address)
{
    if (address == lines::USB)
        return data_;
    if (address == lines::USB + 2)
        return control_;
    if (address != lines::USB + 1 || !open_)
        return 0xFF;
    queueStatus();
    if (!send())
        return 0x40; // DO low: nothing to believe; failed() says so
    return static_cast<uint8_t>(((status_ & 1) ? lines::STATUS_DO : 0) | ((status_ & 2) ? lines::STATUS_BUSY : 0));
}

void ArduinoAccess::waitMs(int ms)
{
    send();
    sleepMs(ms);
}

uint8_t ArduinoAccess::play(const wire::Transaction* run, size_t count, uint8_t data, wire::Outcome* outcomes)
{
    using wire::Step;
    answers_.clear();
    counts_.clear();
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
            case Step::Lines: {
                // A bit shifted out (DI, then a clock pulse) or in (a pulse,
                // then DO sampled) is one bit of a shift command.
                const bool clockLow = (lines & lines::CLK) == 0;
                if (clockLow && isDiPut(op) && isPulse(ops, i + 1)) {
                    lines = wire::apply(lines, op);
                    queueOutBit((lines & lines::DI) ? 1 : 0);
                    i += 3;
                } else if (clockLow && isPulse(ops, i)) {
                    if (i + 3 < ops.size() && ops[i + 3].step == Step::Sample) {
                        p.samples.push_back(queueInBit());
                        i += 3;
                    } else {
                        queueOutBit((lines & lines::DI) ? 1 : 0);
                        i += 2;
                    }
                } else {
                    lines = wire::apply(lines, op);
                    queueLines(linesFor(lines));
                }
                break;
            }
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
                    queueLines(linesFor(lines));
                    ends = true;
                }
                break;
            case Step::Wait: {
                const int limit = std::min(op.value, 0xFFFF);
                const size_t ready = queueCount(arduino::kReady, limit);
                const size_t busy = queueCount(arduino::kBusy, limit);
                wire::CompletionPolls polls(op.value);
                if (send() && busy < counts_.size()) {
                    for (int k = 0; k < counts_[ready] && !polls.over(); ++k)
                        polls.feed(true);
                    // The poll that ended the first phase: busy, or the one at the limit.
                    polls.feed(false);
                    for (int k = 0; k < counts_[busy] && !polls.over(); ++k)
                        polls.feed(false);
                    polls.feed(true);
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
        // for its samples is where the board was lost.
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
            // The board went on: the lines go back where the parallel port
            // would have left them.
            queueLines(linesFor(end));
            send();
            return end;
        }
    }
    return end;
}

PortRefusal ArduinoAccess::refusal() const
{
    using Reason = PortRefusal::Reason;
    PortRefusal why;
    why.usb = true;
    why.programmer = "Arduino";
    why.device = path_;
    const std::string& path = path_;
    std::string sentence;
    switch (lastClaim_) {
    case Claim::None:
    case Claim::Ok: return why;
    case Claim::NotNamed: sentence = "aucune carte Arduino n'a été désignée (--port arduino:/dev/ttyACM0)"; break;
    case Claim::Missing: sentence = path + " n'existe pas"; break;
    case Claim::NotTty: sentence = path + " n'est pas un port série"; break;
    case Claim::Denied:
        sentence = "accès refusé à " + path + " : sudo usermod -aG dialout $USER, puis reconnectez-vous";
        break;
    case Claim::Busy: sentence = path + " est occupé par un autre programme"; break;
    case Claim::Failed: sentence = path + " ne se laisse pas ouvrir"; break;
    case Claim::Silent:
        sentence = "rien ne répond sur " + path
                   + " : chargez le micrologiciel de Velkor dans la carte Arduino (velkor-cli firmware)";
        break;
    case Claim::Garbage:
        sentence =
            path + " répond, mais pas comme le micrologiciel de Velkor pour Arduino : chargez-le (velkor-cli firmware)";
        break;
    case Claim::Version:
        sentence = "la carte Arduino parle le protocole " + std::to_string(boardProtocol_) + " au lieu du protocole "
                   + std::to_string(arduino::kProtocol)
                   + " : chargez-y le micrologiciel fourni avec cette version de Velkor (velkor-cli firmware)";
        break;
    }
    why.reason = Reason::Explained;
    why.detail = sentence;
    return why;
}

std::string ArduinoAccess::describePort(uint16_t base)
{
    if (base != lines::USB || path_.empty())
        return {};
    return "Arduino, " + path_;
}
