#pragma once
#include <cstdint>
#include <string>
#include <vector>
#include "port/UsbProgrammers.h"

namespace wire {
class TransactionPlayer;
}

// Why a parallel port or the USB programmer could not be taken. Data only:
// the commands turn it into the sentence the window and velkor-cli show.
struct PortRefusal {
    enum class Reason {
        None,         // nothing more is known
        NoPort,       // the kernel knows no parallel port of that number
        NoDriver,     // the kernel knows the port but no ppdev device answers for it
        Denied,       // the device is there but this user may not open it
        Busy,         // the printer driver or another program holds the port
        NoAnswer,     // taken, but its data register does not read back what was written
        NoDevice,     // USB: no CH341A is plugged in
        NoLibusb,     // USB: libusb does not start
        SerialMode,   // USB: the CH341A asked for is in serial mode (its jumper)
        NotNamed,     // USB: FTDI boards are taken only once the user names one
        NoLibrary,    // USB: the library the board needs (`library`) does not start
        KernelDriver, // USB: the kernel's driver of the chip would not let it go
        Explained,    // the backend's own sentence is in `detail`
    };
    Reason reason = Reason::None;
    std::string device;     // the device node concerned, "/dev/parport1"; empty for direct I/O
    uint16_t base = 0;      // NoAnswer: the address tested
    int known = 0;          // NoPort: how many parallel ports the kernel knows; -1 when it has no parport driver
    bool usb = false;       // the USB programmer was asked for, not a parallel port
    std::string detail;     // NoLibusb, NoLibrary: the library's own words
    std::string programmer; // USB: the chip concerned, "FT232H"; empty for the CH341A
    int number = 0;         // USB: the N of usb:N asked for, 0 for the first one that programs
    int plugged = 0;        // USB NoDevice: how many USB programmers are on the bus
    std::string library;    // NoLibrary: which one, as the board's model names it
};

// A parallel port as the system names it: its device node and the real base
// of its registers. An empty device means the backend knows nothing of it.
struct PortPlace {
    std::string device;
    uint16_t base = 0;
};

// One byte in, one byte out, at an I/O address of a parallel port.
// Backends: Linux ppdev, direct x86 port I/O, and the simulated programmer.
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
    // Why the last claim() failed; nothing known by default. After a claim
    // that succeeded only through a fallback, why the usual way was closed.
    virtual PortRefusal refusal() const { return {}; }
    // The device node of the port claimed now; empty when there is none.
    virtual std::string device() const { return {}; }
    // Where LPTnumber (1 to 3) is, as far as the backend can tell without taking it.
    virtual PortPlace place(int /*number*/) const { return {}; }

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
    // What answers at `base`, e.g. the USB device's bus and address; empty when unknown.
    virtual std::string describePort(uint16_t /*base*/) { return {}; }
    // The USB programmers on the bus, numbered 1 to n in this order (usb:N).
    virtual std::vector<UsbDevice> usbDevices() { return {}; }
    // Which of them the next claim(lines::USB) takes: 1 to n; 0, the first
    // one that can program.
    virtual void chooseUsb(int /*number*/) {}
    // The next claim(lines::USB) takes the board behind this serial device.
    virtual void chooseSerial(const std::string& /*path*/) {}
};
