#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>
#include "port/UsbBulk.h"
#include "port/UsbProgrammers.h"

// The CH341A as it is seen on the bus: vendor 1a86, product 5512, interface 0,
// bulk OUT 0x02 and bulk IN 0x82, 32-byte packets.
namespace ch341a {
constexpr uint16_t kVendor = 0x1a86;
constexpr uint16_t kProduct = 0x5512;
constexpr uint8_t kEndpointOut = 0x02;
constexpr uint8_t kEndpointIn = 0x82;
constexpr int kPacket = 32;

// The UIO stream: one per packet, opened by kStream and closed by kEnd.
constexpr uint8_t kStream = 0xAB;
constexpr uint8_t kDirection = 0x40; // | mask of the outputs among D0-D5
constexpr uint8_t kOutput = 0x80;    // | levels of D0-D5
constexpr uint8_t kWait = 0xC0;      // | microseconds, below 64
constexpr uint8_t kRead = 0x00;      // one byte D0-D7 back on the IN endpoint
constexpr uint8_t kEnd = 0x20;

// Pins of the 93Cxx adapter in the programmer's 25xx socket.
constexpr uint8_t D0_CS = 0x01;    // pin 15
constexpr uint8_t D3_CLK = 0x08;   // pin 18
constexpr uint8_t D5_DI = 0x20;    // pin 20
constexpr uint8_t D7_DO = 0x80;    // pin 22
constexpr uint8_t kOutputs = 0x3F; // D0-D5 out, D6-D7 in
}

// The machine's USB bus through libusb-1.0, loaded from `library` now; nullptr
// when it is missing or cannot start, with the reason in `error`.
std::unique_ptr<UsbBulk> createLibusbCh341a(std::string& error, const char* library = "libusb-1.0.so.0");
