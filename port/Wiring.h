#pragma once
#include <array>
#include <cstdint>

// How the passive programmer joins the DB25 connector to the memory socket.
// The port layer's line masks and the drawn wiring diagram both follow it.
struct WiringRow {
    const char* db25Pins;    // "3", or "18-25" for the ground pins
    const char* portSignal;  // "D1", "Error", "Ack", "GND"
    char reg;                // 'D' data register, 'S' status register, 0 none
    uint8_t mask;
    int memoryPin;           // 0: not on the memory (the LED)
    const char* memorySignal;
};

constexpr std::array<WiringRow, 9> kWiring = {{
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
