#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// What a board on a serial device needs of it: opened alone in raw 8N1 at
// a speed, bytes written, bytes read with a time-out, input thrown away,
// and a pause. port/SerialPort is the real one (termios); a scripted one
// stands in for the device where its answers are made up.
class SerialLink {
public:
    enum class Open { Ok, Missing, NotTty, Denied, Busy, Failed };

    virtual ~SerialLink() = default;

    // Opens `path` (symlinks followed) for this program alone.
    virtual Open open(const std::string& path, int baud) = 0;
    virtual void close() = 0;
    // Every byte written, or false.
    virtual bool write(const uint8_t* data, size_t length) = 0;
    // Up to `length` bytes, waiting at most `timeoutMs` for the first and
    // for each later one; -1 when the device is gone.
    virtual int read(uint8_t* data, size_t length, int timeoutMs) = 0;
    // Throws away what came in and was not read.
    virtual void discardInput() = 0;
    virtual void sleepMs(int ms) = 0;
};
