// libFuzzer target for the Arduino board's handling of what its firmware
// sends back (port/ArduinoBoard behind port/BoardAccess): any answer to its
// question of identity, to its SYNCs and to its batches, any length, any
// bytes, a device that fails or goes away, under the engine's work
// (fuzz/BoardAnswersCheck.h).
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>
#include "BoardAnswersCheck.h"
#include "port/ArduinoBoard.h"
#include "port/SerialBoards.h"

namespace {
using fuzzcheck::check;

constexpr const char* kPath = "/dev/ttyFUZZ";

// A serial device whose answers come from the fuzzer's bytes. The first byte
// decides the opening: F0 to F4 refuse it, each its own way. Each write takes
// one control byte: bit 7 fails the write, bit 6 makes the device go away
// once its answer is read, the low bits give how many answer bytes follow
// (3E: as many as the batch asks for; 3F: 3F and twice the next byte more). Reads take what is left of the
// answers and time out, at once, when there is none. The device is gone
// when the bytes run out.
class ScriptedLink : public SerialLink {
public:
    ScriptedLink(const uint8_t* data, size_t size) : script_(data, size) {}

    Open open(const std::string& path, int baud) override
    {
        check(path == kPath && baud == arduino::kBaud && !open_);
        const uint8_t how = script_.next();
        if (how >= 0xF0 && how <= 0xF4)
            return static_cast<Open>(how - 0xF0 + 1);
        open_ = true;
        gone_ = false;
        answer_.clear();
        return Open::Ok;
    }
    void close() override { open_ = false; }
    bool write(const uint8_t* data, size_t length) override
    {
        // The board writes only to a device it opened: its question, or a
        // batch ended by a SYNC.
        check(open_ && length > 0);
        check(data[length - 1] == arduino::kSync || (length == 1 && data[0] == arduino::kWho));
        if (gone_ || script_.over())
            return false;
        const uint8_t control = script_.next();
        if (control & 0x80)
            return false;
        gone_ = (control & 0x40) != 0;
        size_t answer = control & 0x3F;
        if (answer == 0x3E)
            answer = answerLength(data, length);
        else if (answer == 0x3F)
            answer += 2u * script_.next();
        for (size_t i = 0; i < answer; ++i)
            answer_.push_back(script_.next());
        return true;
    }
    int read(uint8_t* data, size_t length, int) override
    {
        check(open_);
        size_t n = 0;
        while (n < length && !answer_.empty()) {
            data[n++] = answer_.front();
            answer_.pop_front();
        }
        if (n == 0 && (gone_ || script_.over()))
            return -1;
        return static_cast<int>(n);
    }
    void discardInput() override { answer_.clear(); }
    void sleepMs(int) override {}

private:
    // How long the firmware's answer to a batch is: samples eight to a
    // byte, a status, a count or the SYNC's answer first ending a partial
    // byte. Only the length: what the bytes say is left to the script.
    static size_t answerLength(const uint8_t* data, size_t length)
    {
        size_t answer = 0;
        int bits = 0;
        const auto ended = [&](size_t bytes) {
            answer += (bits > 0 ? 1 : 0) + bytes;
            bits = 0;
        };
        for (size_t i = 0; i < length; ++i) {
            const uint8_t command = data[i];
            if (command == arduino::kSync || command == arduino::kStatus || command == arduino::kWho) {
                ended(1);
            } else if (command == arduino::kReady || command == arduino::kBusy) {
                ended(2);
                i += 2;
            } else if ((command & 0xE0) == arduino::kOut) {
                i += static_cast<size_t>((command & 0x1F) + 8) / 8;
            } else if ((command & 0xE0) == arduino::kIn) {
                bits += (command & 0x1F) + 1;
                answer += static_cast<size_t>(bits / 8);
                bits %= 8;
            }
        }
        return answer;
    }

    fuzzcheck::Script script_;
    std::deque<uint8_t> answer_;
    bool open_ = false;
    bool gone_ = false;
};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto board = std::make_unique<ArduinoBoard>(std::make_unique<ScriptedLink>(data, size));
    // Listed as sysfs would list it, never looked for there.
    UsbDevice device;
    device.kind = kSerialBoards[0].kind;
    device.scheme = kSerialBoards[0].scheme;
    device.path = kPath;
    device.asks = true;
    board->setLister([device] { return std::vector<UsbDevice>{device}; });
    std::vector<std::unique_ptr<Board>> boards;
    boards.push_back(std::move(board));
    BoardAccess access(std::move(boards));
    access.chooseSerial(kPath);
    fuzzcheck::driveBoard(access);
    return 0;
}
