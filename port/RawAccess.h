#pragma once
#include <cstdint>
#include <string>

// One byte in, one byte out, at an I/O address of a parallel port.
// Backends: Linux ppdev, direct x86 port I/O, and the simulated programmer.
class RawAccess {
public:
    virtual ~RawAccess() = default;

    // Makes the registers of the port at `base` reachable. False when that
    // port is not there or not permitted; no access is made then.
    virtual bool claim(uint16_t base) = 0;
    // Gives back whatever claim() took. Safe to call when nothing is claimed.
    virtual void release() = 0;

    virtual uint8_t in(uint16_t address) = 0;
    virtual void out(uint16_t address, uint8_t value) = 0;

    // The settling wait after power-on. The simulation counts it as virtual
    // time instead of sleeping.
    virtual void waitMs(int ms) = 0;

    // A short name for messages and the window caption ("ppdev", "simulation"...).
    virtual std::string name() const = 0;

    // Sends what a backend holds back to gather it into fewer transfers;
    // a forced line then really changes.
    virtual void flush() {}
    // True once the device stopped answering properly: no access since then
    // did anything, and no byte read since is to be believed.
    virtual bool failed() const { return false; }
    // Why the last claim() failed, as a short French phrase; empty when unknown.
    virtual std::string refusal() const { return {}; }
    // What answers at `base`, e.g. the USB device's bus and address; empty when unknown.
    virtual std::string describePort(uint16_t /*base*/) { return {}; }
};
