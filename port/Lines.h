#pragma once
#include <cstdint>

// The parallel programmer's data and status register bits, and the ports'
// traditional addresses.
namespace lines {
constexpr uint8_t CLK = 0x02;
constexpr uint8_t CS = 0x04;
constexpr uint8_t DI = 0x08;
constexpr uint8_t ORG = 0x10;
constexpr uint8_t VCC = 0x20;
constexpr uint8_t BIT6 = 0x40;
constexpr uint8_t LED = 0x80;
// The supply is fed by D5-D7: it reads back present when all three are high.
constexpr uint8_t SUPPLY_READBACK = 0xE0;
constexpr uint8_t STATUS_DO = 0x08;   // Error, DB25 pin 15
constexpr uint8_t STATUS_BUSY = 0x40; // Ack, DB25 pin 10
constexpr uint16_t LPT1 = 0x378;
constexpr uint16_t LPT2 = 0x278;
constexpr uint16_t LPT3 = 0x3BC;
// The USB programmer's registers: an odd base that no parallel port has.
constexpr uint16_t USB = 0xC341;
inline bool isLegalBase(uint16_t base)
{
    return base == LPT1 || base == LPT2 || base == LPT3 || base == USB;
}
// LPTn of a traditional address (1 to 3), 0 for any other address.
inline int lptNumber(uint16_t base)
{
    return base == LPT1 ? 1 : base == LPT2 ? 2 : base == LPT3 ? 3 : 0;
}
// The traditional address of LPTn, 0 for any other number.
inline uint16_t lptBase(int number)
{
    return number == 1 ? LPT1 : number == 2 ? LPT2 : number == 3 ? LPT3 : 0;
}
}
