#pragma once
#include <cstdint>
#include <string>
#include <vector>
#include "port/PortDirectory.h"

namespace wire {
class TransactionPlayer;
}

// One byte in, one byte out, at an I/O address of a parallel port: what a
// port does once claimed (registers, lines). Backends: Linux ppdev, direct
// x86 port I/O, the USB boards and the simulated programmer.
class RawAccess {
public:
    virtual ~RawAccess() = default;

    // Makes the registers of the port that `base` names reachable: 0x378,
    // 0x278 and 0x3BC name LPT1, LPT2 and LPT3. False when that port is not
    // there or not permitted; no access is made then.
    virtual bool claim(uint16_t base) = 0;
    // Gives back whatever claim() took. Safe to call when nothing is claimed.
    virtual void release() = 0;

    virtual uint8_t in(uint16_t address) = 0;
    virtual void out(uint16_t address, uint8_t value) = 0;

    // The settling wait after power-on. The simulation counts it as virtual
    // time instead of sleeping.
    virtual void waitMs(int ms) = 0;

    // Where the registers of the port the last successful claim() took
    // really sit: a PCIe card's are at its own base (0xD010...). 0 means at
    // the address claim() was given, as for the traditional ports.
    virtual uint16_t claimedBase() const { return 0; }

    // A short name for messages and the window caption ("ppdev", "simulation"...).
    virtual std::string name() const = 0;

    // Sends what a backend holds back to gather it into fewer transfers;
    // a forced line then really changes.
    virtual void flush() {}
    // True once the device stopped answering properly: no access since then
    // did anything, and no byte read since is to be believed.
    virtual bool failed() const { return false; }
    // A backend that plays the engine's transactions whole (to gather them
    // into few transfers) returns its player; nullptr: the port layer plays
    // them one access at a time through in() and out().
    virtual wire::TransactionPlayer* player() { return nullptr; }
    // False when the programmer's ORG pin is set on the board (a jumper), not
    // by the ORG line: the organisation chosen must then match the jumper's.
    virtual bool drivesOrg() const { return true; }

    // What lists and describes the ports behind this access. A wrapper
    // (the trace) hands over its backend's; by default nothing is known.
    virtual PortDirectory& directory()
    {
        static PortDirectory nothing;
        return nothing;
    }
};
