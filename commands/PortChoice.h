#pragma once
#include <cstdint>
#include "port/Port.h"

// The items of the port choice (RGport), in order: the caption, the port the
// item selects and the Port_Actif value that stores it. A new kind of port is
// one more row; stored values never change meaning. A caption's accelerator
// letter is free in the whole window ("A&ucun" keeps U).
namespace portchoice {
struct Item {
    const char* caption;
    uint16_t port; // the address naming the port for DetectPort; 0: no port
    int stored;
};

inline constexpr Item kItems[] = {
    {"LPT&1", lines::LPT1, 0}, {"LPT&2", lines::LPT2, 1}, {"LPT&3", lines::LPT3, 2},
    {"US&B", lines::USB, 4},   {"A&ucun", 0, 3},
};
inline constexpr int kCount = static_cast<int>(sizeof kItems / sizeof kItems[0]);
// "A&ucun", where the choice starts and falls back to.
inline constexpr int kNone = kCount - 1;
// The CH341A USB programmer's item.
inline constexpr int kUsb = 3;
static_assert(kItems[kUsb].port == lines::USB, "kUsb is the USB programmer's item");

// The item that selects the port `port` names; kNone for none or an unknown one.
inline int indexOfPort(uint16_t port)
{
    for (int i = 0; i < kCount; ++i)
        if (port != 0 && kItems[i].port == port)
            return i;
    return kNone;
}

// The value that stores item `index`; "A&ucun"'s for an index out of range.
inline int storedOf(int index)
{
    return kItems[index >= 0 && index < kCount ? index : kNone].stored;
}

// The item a stored value restores; -1 when no item stores it.
inline int indexOfStored(int stored)
{
    for (int i = 0; i < kCount; ++i)
        if (kItems[i].stored == stored)
            return i;
    return -1;
}
}
