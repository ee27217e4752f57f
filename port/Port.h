#pragma once
#include <cstdint>
#include "port/RawAccess.h"

// Receives the supply state shown on the STalim indicator.
class SupplyIndicator {
public:
    virtual ~SupplyIndicator() = default;
    // Each change first blanks the text, then sets the colour, then the text.
    virtual void showSupply(bool on) = 0;
};

namespace lines {
constexpr uint8_t CLK = 0x02;
constexpr uint8_t CS = 0x04;
constexpr uint8_t DI = 0x08;
constexpr uint8_t ORG = 0x10;
constexpr uint8_t VCC = 0x20;
constexpr uint8_t BIT6 = 0x40;
constexpr uint8_t LED = 0x80;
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

// The programmer's port: which port is active, the byte on its data lines,
// and one operation per programmer line.
class Port {
public:
    explicit Port(RawAccess& raw) : raw_(raw) {}
    ~Port();
    Port(const Port&) = delete;
    Port& operator=(const Port&) = delete;

    uint16_t PortBase = 0;
    uint8_t DataShadow = 0;
    int32_t IoRepeat = 1;

    void setIndicator(SupplyIndicator* indicator) { indicator_ = indicator; }
    RawAccess& raw() { return raw_; }
    // The backend lost its device: the line operations fail as with no port.
    bool Failed() const { return raw_.failed(); }

    uint8_t PortIn(uint16_t address);
    void PortOut(uint16_t address, uint8_t value);
    uint8_t PortInRepeated(uint16_t address);
    void PortOutRepeated(uint16_t address, uint8_t value);

    // `base` names the port to test (0x378 is LPT1...). A port that is active
    // is left with every line low before it is given back, whatever follows.
    bool DetectPort(uint16_t base);
    // No port active any more: every line low, then the port given back.
    void Deactivate();

    // The traditional address naming the active port (0x378 for LPT1), 0 for
    // none. PortBase is where its registers really are, which under ppdev may
    // be elsewhere (a PCIe card at 0xD010).
    uint16_t PortName() const { return name_; }
    // Why the last DetectPort failed.
    const PortRefusal& refusal() const { return refusal_; }

    bool CsLow();
    bool CsHigh();
    bool ClkLow();
    bool ClkHigh();
    bool ClkPulse();
    bool DiLow();
    bool DiHigh();
    bool DiPut(int bit);
    bool OrgLow();
    bool OrgHigh();

    bool PowerOn();
    bool PowerOff();
    bool PowerPresent();

    int ReadDO();
    int ReadBusy();

private:
    bool change(uint8_t clear, uint8_t set);
    void showSupply(bool on);
    void giveBack();

    RawAccess& raw_;
    SupplyIndicator* indicator_ = nullptr;
    uint16_t name_ = 0;
    PortRefusal refusal_;
};
