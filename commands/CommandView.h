#pragma once
#include "microwire/Results.h"
#include "port/Port.h"

enum class GridColour { Window, Aqua, Green };

// What the commands need of the main window. The Qt window implements it;
// tests use a recording fake.
class CommandView : public StatusLine, public ProgressBar, public SupplyIndicator {
public:
    // Sets the grid's background and paints it at once, before a long loop.
    virtual void setGridColour(GridColour colour) = 0;
    // Rewrites every data cell from the buffer.
    virtual void refreshGrid() = 0;
    // Blocks the user-interface thread without running other events.
    virtual void pauseMs(int ms) = 0;

    // STport: 0..2 "LPTn actif" and 3 "USB actif" on green, 4 "Port éteint." on purple.
    virtual void showPortState(int index) = 0;
    // The selected item of RGport (0..4) and a change of it made by a command.
    virtual int portChoice() const = 0;
    virtual void setPortChoice(int index) = 0;
    // Whether the program may drive the lines of this FTDI board, a serial
    // adapter first: the window asks the user once and remembers a yes by
    // the board's serial number. No by default: nothing is taken unasked.
    virtual bool mayDriveUsb(const UsbDevice& /*board*/) { return false; }
};
