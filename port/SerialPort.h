#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// A serial device (a USB serial adapter's tty, a pseudo-terminal) in raw 8N1
// at a fixed speed, through termios. Reads wait at most the time given.
class SerialPort {
public:
    enum class Open { Ok, Missing, NotTty, Denied, Busy, Failed };

    SerialPort() = default;
    ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // Opens `path` (symlinks followed) for this program alone.
    Open open(const std::string& path, int baud);
    void close();
    bool isOpen() const { return fd_ >= 0; }

    // Every byte written, or false.
    bool write(const uint8_t* data, size_t length);
    // Up to `length` bytes, waiting at most `timeoutMs` for the first and
    // for each later one; -1 when the device is gone.
    int read(uint8_t* data, size_t length, int timeoutMs);
    // Throws away what came in and was not read.
    void discardInput();

private:
    int fd_ = -1;
};
