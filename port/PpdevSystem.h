#pragma once

// The system calls the ppdev backend makes. They sit behind this interface so
// that tests can run the backend against fake devices, without hardware.
class PpdevSystem {
public:
    virtual ~PpdevSystem() = default;
    // Same contracts as open(2), ioctl(2) and close(2): -1 with errno set on failure.
    virtual int open(const char* path, int flags) = 0;
    virtual int ioctl(int fd, unsigned long request, void* arg) = 0;
    virtual int close(int fd) = 0;
};

// The real calls.
PpdevSystem& linuxPpdevSystem();
