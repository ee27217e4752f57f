#pragma once
#include "commands/Programmer.h"

// The port, supply and line-test buttons of the main window.
namespace portcommands {
// RGport's items: LPT1..LPT3 are 0..2, then the USB programmer, then no port.
constexpr int kUsbItem = 3;
constexpr int kNoPortItem = 4;
// RGport item of a port base: 0x378 -> 0, 0x278 -> 1, 0x3BC -> 2, lines::USB -> 3, else 4.
int portIndex(uint16_t base);
void RGportClick(Programmer& p, CommandView& view);
void BoutonAlimONClick(Programmer& p, CommandView& view);
void BoutonAlimOFFClick(Programmer& p, CommandView& view);
void BoutonCS0Click(Programmer& p, CommandView& view);
void BoutonCS1Click(Programmer& p, CommandView& view);
void BoutonCLK0Click(Programmer& p, CommandView& view);
void BoutonCLK1Click(Programmer& p, CommandView& view);
void BoutonDI0Click(Programmer& p, CommandView& view);
void BoutonDI1Click(Programmer& p, CommandView& view);
void BoutonORG0Click(Programmer& p, CommandView& view);
void BoutonORG1Click(Programmer& p, CommandView& view);
void BoutonLireOutClick(Programmer& p, CommandView& view);
}
