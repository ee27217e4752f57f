#pragma once
#include <cstdint>
#include "port/RawAccess.h"

// The x86 I/O instructions and the permission to use them, behind an
// interface so that tests can watch every address touched.
class DirectIoSystem {
public:
    virtual ~DirectIoSystem() = default;
    // Same contract as ioperm(2): 0, or -1 with errno set.
    virtual int ioperm(unsigned long from, unsigned long count, int turnOn) = 0;
    virtual uint8_t inb(uint16_t address) = 0;
    virtual void outb(uint16_t address, uint8_t value) = 0;
};

// The real instructions; nullptr on processors that have none.
DirectIoSystem* linuxDirectIoSystem();

// Port registers reached with in/out instructions, for a process that already
// holds the I/O privilege (it never asks for it). Only the three parallel
// port bases and their two following registers are ever touched.
class DirectIoAccess : public RawAccess {
public:
    explicit DirectIoAccess(DirectIoSystem& system) : system_(system) {}
    ~DirectIoAccess() override;

    bool claim(uint16_t base) override;
    void release() override;
    uint8_t in(uint16_t address) override;
    void out(uint16_t address, uint8_t value) override;
    void waitMs(int ms) override;
    std::string name() const override { return "ioperm"; }

    uint16_t claimed() const { return base_; }

private:
    bool ours(uint16_t address) const { return base_ != 0 && address >= base_ && address <= base_ + 2; }

    DirectIoSystem& system_;
    uint16_t base_ = 0;
};
