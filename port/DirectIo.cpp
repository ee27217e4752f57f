#include "port/DirectIo.h"
#include <chrono>
#include <thread>
#include "port/Port.h"

#if defined(__linux__) && (defined(__x86_64__) || defined(__i386__))
#include <sys/io.h>
#define VELKOR_HAVE_IOPERM 1
#endif

namespace {
#ifdef VELKOR_HAVE_IOPERM
class LinuxDirectIoSystem : public DirectIoSystem {
public:
    int ioperm(unsigned long from, unsigned long count, int turnOn) override { return ::ioperm(from, count, turnOn); }
    uint8_t inb(uint16_t address) override { return ::inb(address); }
    void outb(uint16_t address, uint8_t value) override { ::outb(value, address); }
};
#endif
}

DirectIoSystem* linuxDirectIoSystem()
{
#ifdef VELKOR_HAVE_IOPERM
    static LinuxDirectIoSystem system;
    return &system;
#else
    return nullptr;
#endif
}

DirectIoAccess::~DirectIoAccess()
{
    release();
}

bool DirectIoAccess::claim(uint16_t base)
{
    release();
    if (!lines::isLegalBase(base))
        return false;
    // Fails with EPERM unless the process already has the privilege.
    if (system_.ioperm(base, 3, 1) != 0)
        return false;
    base_ = base;
    return true;
}

void DirectIoAccess::release()
{
    if (base_ == 0)
        return;
    system_.ioperm(base_, 3, 0);
    base_ = 0;
}

uint8_t DirectIoAccess::in(uint16_t address)
{
    return ours(address) ? system_.inb(address) : 0xFF;
}

void DirectIoAccess::out(uint16_t address, uint8_t value)
{
    if (ours(address))
        system_.outb(address, value);
}

void DirectIoAccess::waitMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
