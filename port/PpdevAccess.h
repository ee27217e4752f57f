#pragma once
#include <memory>
#include <string>
#include "port/Parports.h"
#include "port/PpdevSystem.h"
#include "port/RawAccess.h"

// A parallel port through the kernel's ppdev driver: LPTn is the kernel's
// n-th port, /dev/parport(n-1), wherever its registers are (on-board at 0x378
// or on a PCIe card at 0xD010), taken exclusively while it is the active
// port. No privilege beyond membership of the device's group (lp) is needed.
//
// When the kernel knows no port n, the optional fallback (direct port I/O at
// LPTn's traditional address) is tried instead; a port the kernel knows but
// that refuses us is unavailable, with the reason in refusal().
class PpdevAccess : public RawAccess, public PortDirectory {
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
    uint16_t claimedBase() const override { return base_; }
    PortRefusal refusal() const override { return refusal_; }
    std::string device() const override { return device_; }
    PortPlace place(int number) const override;
    PortDirectory& directory() override { return *this; }

    // Opens /dev/parport`number` and gives it back at once, touching no
    // register: whether this user can take that port now (Reason::None).
    PortRefusal probe(int number);

    // What the last claim() came to.
    Claim lastClaim() const { return lastClaim_; }

private:
    Claim openDevice(const std::string& path);
    static PortRefusal::Reason reasonOf(Claim claim);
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
    PortRefusal refusal_;
    std::string device_;
};
