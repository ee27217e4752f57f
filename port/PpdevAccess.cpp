#include "port/PpdevAccess.h"
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <thread>
#include "port/Port.h"

PpdevAccess::PpdevAccess(PpdevSystem& system, PpdevPaths paths, std::unique_ptr<RawAccess> fallback)
    : system_(system), paths_(std::move(paths)), fallback_(std::move(fallback))
{
}

PpdevAccess::~PpdevAccess()
{
    release();
}

PpdevAccess::Claim PpdevAccess::openDevice(const std::string& path)
{
    const int fd = system_.open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        // No node, or a node no driver answers: ppdev is not loaded. Anything
        // else means the device is there but not ours to use.
        if (errno == ENOENT || errno == ENODEV || errno == ENXIO)
            return Claim::NoDevice;
        return errno == EACCES || errno == EPERM ? Claim::Denied : Claim::Busy;
    }
    // Exclusive registration fails at once, instead of waiting, when another
    // driver (lp) or program holds the port.
    if (system_.ioctl(fd, PPEXCL, nullptr) != 0 || system_.ioctl(fd, PPCLAIM, nullptr) != 0) {
        system_.close(fd);
        return Claim::Busy;
    }
    fd_ = fd;
    device_ = path;
    return Claim::Ok;
}

bool PpdevAccess::claim(uint16_t base)
{
    release();
    refusal_ = {};
    const int number = lines::lptNumber(base);
    if (number == 0) {
        lastClaim_ = Claim::NoDevice;
        return false;
    }
    const std::vector<Parport> known = listParports(paths_.procRoot);
    const auto port = std::find_if(known.begin(), known.end(),
                                   [&](const Parport& p) { return p.number == number - 1; });
    if (port == known.end()) {
        // Only a port the kernel does not know may be reached directly, and
        // only at its traditional address, which no port it knows may hold.
        // Kept after a fallback too: should nothing answer there either, the
        // kernel's view is the useful explanation.
        refusal_.reason = PortRefusal::Reason::NoPort;
        refusal_.device = paths_.device(number - 1);
        refusal_.known = parportDriverLoaded(paths_.procRoot) ? static_cast<int>(known.size()) : -1;
        const bool taken = std::any_of(known.begin(), known.end(), [&](const Parport& p) { return p.base == base; });
        if (fallback_ && !taken && fallback_->claim(base)) {
            lastClaim_ = Claim::Fallback;
            usingFallback_ = true;
            base_ = base;
            reverse_ = -1;
            return true;
        }
        lastClaim_ = Claim::NoDevice;
        return false;
    }
    const std::string path = paths_.device(port->number);
    lastClaim_ = openDevice(path);
    if (lastClaim_ != Claim::Ok) {
        refusal_.reason = reasonOf(lastClaim_);
        refusal_.device = path;
        return false;
    }
    base_ = port->base;
    reverse_ = -1;
    return true;
}

PortRefusal::Reason PpdevAccess::reasonOf(Claim claim)
{
    switch (claim) {
    case Claim::Denied: return PortRefusal::Reason::Denied;
    case Claim::Busy: return PortRefusal::Reason::Busy;
    case Claim::NoDevice: return PortRefusal::Reason::NoDriver;
    default: return PortRefusal::Reason::None;
    }
}

PortRefusal PpdevAccess::probe(int number)
{
    release();
    PortRefusal result;
    result.device = paths_.device(number);
    result.reason = reasonOf(openDevice(result.device));
    release();
    return result;
}

PortPlace PpdevAccess::place(int number) const
{
    for (const Parport& port : listParports(paths_.procRoot))
        if (port.number == number - 1)
            return {paths_.device(port.number), port.base};
    return {};
}

void PpdevAccess::release()
{
    if (usingFallback_)
        fallback_->release();
    usingFallback_ = false;
    if (fd_ >= 0) {
        system_.ioctl(fd_, PPRELEASE, nullptr);
        system_.close(fd_);
    }
    fd_ = -1;
    base_ = 0;
    device_.clear();
}

uint8_t PpdevAccess::readRegister(unsigned long request)
{
    unsigned char value = 0xFF;
    if (system_.ioctl(fd_, request, &value) != 0)
        return 0xFF; // as a missing port reads
    return value;
}

void PpdevAccess::writeRegister(unsigned long request, uint8_t value)
{
    unsigned char byte = value;
    system_.ioctl(fd_, request, &byte);
}

uint8_t PpdevAccess::in(uint16_t address)
{
    if (usingFallback_)
        return fallback_->in(address);
    if (fd_ < 0)
        return 0xFF;
    if (address == base_)
        return readRegister(PPRDATA);
    if (address == base_ + 1)
        return readRegister(PPRSTATUS);
    if (address == base_ + 2) {
        // The driver reports the four output bits only; the direction bit is
        // the one we last set.
        const uint8_t control = readRegister(PPRCONTROL) & 0x0F;
        return control | (reverse_ == 1 ? 0x20 : 0x00);
    }
    return 0xFF;
}

void PpdevAccess::out(uint16_t address, uint8_t value)
{
    if (usingFallback_) {
        fallback_->out(address, value);
        return;
    }
    if (fd_ < 0)
        return;
    if (address == base_) {
        writeRegister(PPWDATA, value);
    } else if (address == base_ + 2) {
        writeRegister(PPWCONTROL, value & 0x0F);
        const int reverse = (value & 0x20) ? 1 : 0;
        if (reverse != reverse_) {
            int direction = reverse;
            system_.ioctl(fd_, PPDATADIR, &direction);
            reverse_ = reverse;
        }
    }
}

void PpdevAccess::waitMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::string PpdevAccess::name() const
{
    return usingFallback_ ? fallback_->name() : "ppdev";
}
