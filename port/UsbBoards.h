#pragma once
#include <memory>
#include <string>
#include <vector>
#include "port/ArduinoBoard.h"
#include "port/BoardAccess.h"
#include "port/Libftdi.h"
#include "port/UsbBulk.h"

// The one place the USB programmers are put together, over the machine's
// devices or simulated ones: every kind of board behind one BoardAccess, in
// the order velkor-cli ports numbers them (usb:1, usb:2...): the CH341A
// boards, the FTDI boards, the boards given (a kind with no row here yet, a
// test's), then the boards behind a serial device (the Arduino; one that
// lists what sysfs shows when none is given). usb may be null (libusb did
// not start, usbError says why); so may ftdi.
std::unique_ptr<BoardAccess> buildUsbBoards(std::unique_ptr<UsbBulk> usb, std::string usbError,
                                            std::unique_ptr<Libftdi> ftdi,
                                            std::vector<std::unique_ptr<Board>> boards = {},
                                            std::unique_ptr<ArduinoBoard> serial = nullptr);
