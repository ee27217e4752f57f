#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// An FTDI chip as libftdi sees it on the bus: which chip it is, its serial
// number and where it sits. The wiring and the commands the backend sends
// are the backend's business, not this seam's.
// FT2232C: the FT2232C and FT2232D, whose MPSSE predates the high-speed
// chips' commands; same product id as the FT2232H, told apart by bcdDevice.
// FT230X: the FT231X's ids, but only four bit-bang pins and no DTR.
enum class FtdiChip { FT232H, FT2232H, FT4232H, FT232R, FT231X, FT2232C, FT230X };

struct FtdiDevice {
    FtdiChip chip = FtdiChip::FT232H;
    std::string serial; // empty when the chip has none
    int bus = 0;
    int address = 0;
};

// "FT232H"...
const char* ftdiChipName(FtdiChip chip);

// The USB ids of the FTDI chips the program drives: 0403 and these products.
namespace ftdiids {
constexpr uint16_t kVendor = 0x0403;
constexpr uint16_t kProducts[] = {0x6014, 0x6010, 0x6011, 0x6001, 0x6015};
}

// What the FTDI backend needs from libftdi1, call for call, so that a
// simulated chip or a test can stand in for the real one. Writes and reads
// move the bytes libftdi moves (the modem status it strips never shows).
class Libftdi {
public:
    // KernelDriver: the kernel's serial driver could not be detached.
    enum class Open { Ok, NoDevice, Denied, Busy, Failed, NoLibrary, KernelDriver };

    virtual ~Libftdi() = default;
    // Every chip of the products above that is plugged in; none is opened
    // (the system's own record of the bus is read, not the devices).
    virtual std::vector<FtdiDevice> list() = 0;
    // Opens interface A of that chip, the kernel's serial driver detached
    // for as long as it stays open. NoLibrary: libftdi1 did not load.
    virtual Open open(const FtdiDevice& device) = 0;
    // Gives the chip back and lets the serial driver take it again.
    virtual void close() = 0;
    // ftdi_set_bitmode, ftdi_set_baudrate, ftdi_set_latency_timer,
    // ftdi_tcioflush: false when the call failed.
    virtual bool setBitmode(uint8_t outputs, uint8_t mode) = 0;
    virtual bool setBaudrate(int baudrate) = 0;
    virtual bool setLatencyTimer(uint8_t ms) = 0;
    virtual bool purge() = 0;
    // Bytes moved, or -1 when the transfer failed. A read returns what has
    // come so far, possibly nothing.
    virtual int write(const uint8_t* data, int length) = 0;
    virtual int read(uint8_t* data, int capacity) = 0;
    virtual void sleepMs(int ms) = 0;
    // Why the library did not load, after an open() that said NoLibrary.
    virtual std::string loadError() const { return {}; }
};

// The FTDI chips of the products above that the kernel records under
// `devicesFolder` (sysfs' /sys/bus/usb/devices): each entry's idVendor,
// idProduct, serial, busnum and devnum files. Nothing is opened but those.
std::vector<FtdiDevice> listFtdiFromSysfs(const std::string& devicesFolder = "/sys/bus/usb/devices");

// The machine's FTDI chips: listed from sysfs, opened through libftdi1,
// loaded from `library` when a chip is first opened (the program starts and
// lists without it). When it is missing or cannot start, open() answers
// NoLibrary and loadError() says why.
std::unique_ptr<Libftdi> createLibftdi(const char* library = "libftdi1.so.2");
