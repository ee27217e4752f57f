#pragma once
#include <array>
#include <cstdint>

// How the passive programmer joins the DB25 connector to the memory socket.
// The port layer's line masks and the drawn wiring diagram both follow it.
struct WiringRow {
    const char* db25Pins;   // "3", or "18-25" for the ground pins
    const char* portSignal; // "D1", "Error", "Ack", "GND"
    char reg;               // 'D' data register, 'S' status register, 0 none
    uint8_t mask;
    int memoryPin; // 0: not on the memory (the LED)
    const char* memorySignal;
};

inline constexpr std::array<WiringRow, 9> kWiring = {{
    {"3", "D1", 'D', 0x02, 2, "CLK"},
    {"4", "D2", 'D', 0x04, 1, "CS"},
    {"5", "D3", 'D', 0x08, 3, "DI"},
    {"6", "D4", 'D', 0x10, 6, "ORG"},
    {"7", "D5", 'D', 0x20, 8, "5V"},
    {"9", "D7", 'D', 0x80, 0, "LED"},
    {"15", "Error", 'S', 0x08, 4, "DO"},
    {"10", "Ack", 'S', 0x40, 7, "Busy"},
    {"18-25", "GND", 0, 0x00, 5, "GND"},
}};

// How the 93Cxx adapter in a CH341A USB programmer's 25xx socket joins the
// CH341A to the memory. The first column is the CH341A's pin; mask is the
// pin's bit on the CH341A's D0-D7. ORG and the supply are set on the boards:
// the common black board's socket gets 3.3 V from its regulator; its jumper
// picks programmer or serial mode, not the voltage.
inline constexpr std::array<WiringRow, 7> kUsbWiring = {{
    {"15", "D0", 'U', 0x01, 1, "CS"},
    {"18", "D3", 'U', 0x08, 2, "CLK"},
    {"20", "D5", 'U', 0x20, 3, "DI"},
    {"22", "D7", 'U', 0x80, 4, "DO"},
    {"", "cavalier", 0, 0x00, 6, "ORG"},
    {"", "3,3 V", 0, 0x00, 8, "VCC"},
    {"", "GND", 0, 0x00, 5, "GND"},
}};

// How an FTDI board in MPSSE (FT232H, FT2232H or FT4232H, interface A) joins
// the memory: the first column is the board's pin label, the second the
// chip's pin name; mask is the pin's bit on ADBUS. ORG is driven by the
// program: both organisations work without a jumper.
inline constexpr std::array<WiringRow, 7> kMpsseWiring = {{
    {"AD0", "ADBUS0", 'F', 0x01, 2, "CLK"},
    {"AD1", "ADBUS1", 'F', 0x02, 3, "DI"},
    {"AD2", "ADBUS2", 'F', 0x04, 4, "DO"},
    {"AD3", "ADBUS3", 'F', 0x08, 1, "CS"},
    {"AD4", "ADBUS4", 'F', 0x10, 6, "ORG"},
    {"", "VCC", 0, 0x00, 8, "VCC"},
    {"", "GND", 0, 0x00, 5, "GND"},
}};

// The same for an FT232R or FT231X serial adapter in synchronous bit-bang:
// the adapter's serial pin, then the bit-bang bit (D0-D4).
inline constexpr std::array<WiringRow, 7> kBitbangWiring = {{
    {"TXD", "D0", 'F', 0x01, 2, "CLK"},
    {"RXD", "D1", 'F', 0x02, 3, "DI"},
    {"RTS", "D2", 'F', 0x04, 1, "CS"},
    {"CTS", "D3", 'F', 0x08, 4, "DO"},
    {"DTR", "D4", 'F', 0x10, 6, "ORG"},
    {"", "VCC", 0, 0x00, 8, "VCC"},
    {"", "GND", 0, 0x00, 5, "GND"},
}};

// How an Arduino Uno or Nano with Velkor's firmware joins the memory: the
// board's pin label, then the ATmega328P's port bit. The program drives ORG
// and the supply (D13, whose LED shows it) and reads Busy on A0. The board's
// GND is a wire of its own: nothing else joins the two grounds.
inline constexpr std::array<WiringRow, 8> kSerialBoardWiring = {{
    {"D8", "PB0", 'A', 0x01, 1, "CS"},
    {"D9", "PB1", 'A', 0x02, 2, "CLK"},
    {"D10", "PB2", 'A', 0x04, 3, "DI"},
    {"D12", "PB4", 'A', 0x10, 4, "DO"},
    {"GND", "GND", 0, 0x00, 5, "GND"},
    {"D11", "PB3", 'A', 0x08, 6, "ORG"},
    {"A0", "PC0", 'A', 0x01, 7, "Busy"},
    {"D13", "PB5", 'A', 0x20, 8, "VCC"},
}};

// An FT230X has the first four only and no DTR: ORG is set on the adapter.
inline constexpr std::array<WiringRow, 7> kFourPinBitbangWiring = {{
    {"TXD", "D0", 'F', 0x01, 2, "CLK"},
    {"RXD", "D1", 'F', 0x02, 3, "DI"},
    {"RTS", "D2", 'F', 0x04, 1, "CS"},
    {"CTS", "D3", 'F', 0x08, 4, "DO"},
    {"", "cavalier", 0, 0x00, 6, "ORG"},
    {"", "VCC", 0, 0x00, 8, "VCC"},
    {"", "GND", 0, 0x00, 5, "GND"},
}};
