#include "port/SerialPort.h"
#include <asm/termbits.h>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

SerialPort::~SerialPort()
{
    close();
}

SerialPort::Open SerialPort::open(const std::string& path, int baud)
{
    close();
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT || errno == ENOTDIR ? Open::Missing
               : errno == EACCES || errno == EPERM ? Open::Denied
               : errno == EBUSY                    ? Open::Busy
                                                   : Open::Failed;
    if (!::isatty(fd)) {
        ::close(fd);
        return Open::NotTty;
    }
    // Another program on the same device would mix its bytes with ours.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return Open::Busy;
    }
    // termios2 takes any speed, 1 000 000 baud included, without the B
    // constants' list.
    struct termios2 tio {};
    if (::ioctl(fd, TCGETS2, &tio) != 0) {
        ::close(fd);
        return Open::NotTty;
    }
    tio.c_iflag = 0;
    tio.c_oflag = 0;
    tio.c_lflag = 0;
    tio.c_cflag = CS8 | CREAD | CLOCAL | BOTHER | (BOTHER << IBSHIFT);
    tio.c_ispeed = static_cast<speed_t>(baud);
    tio.c_ospeed = static_cast<speed_t>(baud);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (::ioctl(fd, TCSETS2, &tio) != 0) {
        ::close(fd);
        return Open::Failed;
    }
    fd_ = fd;
    discardInput();
    return Open::Ok;
}

void SerialPort::close()
{
    if (fd_ < 0)
        return;
    // What was written goes out before the device is let go, but never
    // waits longer than a moment for a device that stopped reading.
    for (int i = 0; i < 100; ++i) {
        int queued = 0;
        if (::ioctl(fd_, TIOCOUTQ, &queued) != 0 || queued <= 0)
            break;
        ::usleep(1000);
    }
    ::close(fd_);
    fd_ = -1;
}

bool SerialPort::write(const uint8_t* data, size_t length)
{
    size_t done = 0;
    while (fd_ >= 0 && done < length) {
        const ssize_t n = ::write(fd_, data + done, length - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        pollfd p{fd_, POLLOUT, 0};
        if (::poll(&p, 1, 1000) <= 0 || (p.revents & (POLLERR | POLLNVAL)))
            return false;
    }
    return fd_ >= 0;
}

int SerialPort::read(uint8_t* data, size_t length, int timeoutMs)
{
    if (fd_ < 0)
        return -1;
    size_t got = 0;
    while (got < length) {
        pollfd p{fd_, POLLIN, 0};
        const int ready = ::poll(&p, 1, timeoutMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        const ssize_t n = ::read(fd_, data + got, length - got);
        if (n > 0) {
            got += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        // End of file or an error: the device went away.
        return got > 0 ? static_cast<int>(got) : -1;
    }
    return static_cast<int>(got);
}

void SerialPort::discardInput()
{
    if (fd_ >= 0)
        ::ioctl(fd_, TCFLSH, TCIFLUSH);
}

void SerialPort::sleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
