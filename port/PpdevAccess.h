#pragma once
#include <memory>
#include <string>
#include "port/PpdevSystem.h"
#include "port/RawAccess.h"

// Where the kernel shows its parallel ports and their device nodes.
struct PpdevPaths {
    std::string procRoot = "/proc/sys/dev/parport";
    std::string devRoot = "/dev";
};

// The number N of the parportN whose base-addr starts with `base`, or -1.
int findParport(const std::string& procRoot, uint16_t base);

// A parallel port through the kernel's ppdev driver: /dev/parportN, taken
// exclusively while it is the active port. No privilege beyond membership of
// the device's group (lp) is needed.
//
// When the kernel has no ppdev device for an address, the optional fallback
// (direct port I/O) is tried instead; a device that exists but refuses us is
// simply unavailable.
class PpdevAccess : public RawAccess {
public:
    enum class Claim { None, Ok, NoDevice, Denied, Busy, Fallback };

    PpdevAccess(PpdevSystem& system, PpdevPaths paths = {}, std::unique_ptr<RawAccess> fallback = nullptr);
    ~PpdevAccess() override;

    bool claim(uint16_t base) override;
    void release() override;
    uint8_t in(uint16_t address) override;
    void out(uint16_t address, uint8_t value) override;
    void waitMs(int ms) override;
    std::string name() const override;

    // What the last claim() came to, and the device it opened.
    Claim lastClaim() const { return lastClaim_; }
    const std::string& device() const { return device_; }

private:
    Claim openDevice(uint16_t base);
    uint8_t readRegister(unsigned long request);
    void writeRegister(unsigned long request, uint8_t value);

    PpdevSystem& system_;
    PpdevPaths paths_;
    std::unique_ptr<RawAccess> fallback_;
    bool usingFallback_ = false;
    int fd_ = -1;
    uint16_t base_ = 0;
    int reverse_ = -1; // data direction last set; -1 until the first control write
    Claim lastClaim_ = Claim::None;
    std::string device_;
};
