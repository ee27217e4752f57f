#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include "port/SerialLink.h"

// A serial device (a USB serial adapter's tty, a pseudo-terminal) in raw 8N1
// at a fixed speed, through termios. Reads wait at most the time given.
class SerialPort : public SerialLink {
public:
    SerialPort() = default;
    ~SerialPort() override;
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    Open open(const std::string& path, int baud) override;
    void close() override;
    bool isOpen() const { return fd_ >= 0; }

    bool write(const uint8_t* data, size_t length) override;
    int read(uint8_t* data, size_t length, int timeoutMs) override;
    void discardInput() override;
    void sleepMs(int ms) override;

private:
    int fd_ = -1;
};
