#include "port/PpdevAccess.h"
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <thread>
#include "port/Port.h"

int findParport(const std::string& procRoot, uint16_t base)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    int found = -1;
    for (fs::directory_iterator it(procRoot, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() <= 7 || name.compare(0, 7, "parport") != 0)
            continue;
        const std::string digits = name.substr(7);
        if (digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 4)
            continue;
        // "888\t1912": the base, then the ECP registers' base.
        std::ifstream file(it->path() / "base-addr");
        unsigned long value = 0;
        if (!(file >> value) || value != base)
            continue;
        const int n = std::stoi(digits);
        if (found < 0 || n < found)
            found = n;
    }
    return found;
}

PpdevAccess::PpdevAccess(PpdevSystem& system, PpdevPaths paths, std::unique_ptr<RawAccess> fallback)
    : system_(system), paths_(std::move(paths)), fallback_(std::move(fallback))
{
}

PpdevAccess::~PpdevAccess()
{
    release();
}

PpdevAccess::Claim PpdevAccess::openDevice(uint16_t base)
{
    const int n = findParport(paths_.procRoot, base);
    if (n < 0)
        return Claim::NoDevice;
    const std::string path = paths_.devRoot + "/parport" + std::to_string(n);
    const int fd = system_.open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        // No node (ppdev not loaded) is "no device"; anything else means the
        // device is there but not ours to use.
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
    if (!lines::isLegalBase(base)) {
        lastClaim_ = Claim::NoDevice;
        return false;
    }
    lastClaim_ = openDevice(base);
    if (lastClaim_ == Claim::NoDevice && fallback_ && fallback_->claim(base)) {
        lastClaim_ = Claim::Fallback;
        usingFallback_ = true;
    }
    if (lastClaim_ != Claim::Ok && lastClaim_ != Claim::Fallback)
        return false;
    base_ = base;
    reverse_ = -1;
    return true;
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
