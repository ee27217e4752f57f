#pragma once
#include <cstdint>
#include <string>

// The USB programmers the program can list, by their USB identity. Another
// kind of USB programmer joins with its rows here and a backend that lists
// its devices as UsbDevice; velkor-cli numbers the whole list usb:1, usb:2...
struct UsbModel {
    uint16_t vendor;
    uint16_t product;
    const char* kind; // "CH341A"
    bool programs;    // false: the device is there but not in programmer mode
};

inline constexpr UsbModel kUsbModels[] = {
    {0x1a86, 0x5512, "CH341A", true},
    // The same board with its mode jumper on serial: a USB serial port that
    // cannot drive the memory until the jumper is moved.
    {0x1a86, 0x5523, "CH341A", false},
    // FTDI boards, serial adapters first: taken only once named.
    {0x0403, 0x6014, "FT232H", true},
    {0x0403, 0x6010, "FT2232H", true},
    {0x0403, 0x6011, "FT4232H", true},
    {0x0403, 0x6001, "FT232R", true},
    {0x0403, 0x6015, "FT231X", true},
};

// The row of a vendor and product; nullptr when the program does not know it.
inline const UsbModel* usbModel(uint16_t vendor, uint16_t product)
{
    for (const UsbModel& model : kUsbModels)
        if (model.vendor == vendor && model.product == product)
            return &model;
    return nullptr;
}

// One USB programmer on the bus.
struct UsbDevice {
    std::string kind;   // as kUsbModels names it
    std::string serial; // its serial number; empty when it has none or it is not known
    int bus = 0;
    int address = 0;
    uint16_t vendor = 0;
    uint16_t product = 0;
    bool programs = true; // false: plugged in a mode where it cannot program (CH341A in serial mode)
    // An FTDI board: a serial adapter first, taken only once the user names it.
    bool asks = false;
    // A board behind a serial device: its tty ("/dev/ttyACM0") and how
    // --port names its kind (SerialBoards.h); empty for the others.
    std::string path;
    std::string scheme;
};

// "CH341A, bus 001, adresse 005"; a CH341A in serial mode says so.
std::string describeUsbDevice(const UsbDevice& device);
