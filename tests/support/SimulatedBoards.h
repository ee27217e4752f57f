#pragma once
#include <memory>
#include <vector>
#include "port/ArduinoBoard.h"
#include "port/UsbBoards.h"
#include "sim/SimCh341a.h"
#include "sim/SimFtdi.h"

// A serial board slot that lists nothing: the machine's own ttys stay out of
// the tests.
inline std::unique_ptr<ArduinoBoard> nothingOnSerial()
{
    auto serial = std::make_unique<ArduinoBoard>();
    serial->setLister([] { return std::vector<UsbDevice>{}; });
    return serial;
}

// The USB programmers over simulated devices (owned by the result): the
// CH341A and the FTDI chip given, the other boards, the serial board given
// or none.
inline std::unique_ptr<BoardAccess> simulatedUsbBoards(SimCh341a* ch341a, SimFtdi* ftdi,
                                                       std::vector<std::unique_ptr<Board>> boards = {},
                                                       std::unique_ptr<ArduinoBoard> serial = nullptr)
{
    return buildUsbBoards(std::unique_ptr<UsbBulk>(ch341a), {}, std::unique_ptr<Libftdi>(ftdi), std::move(boards),
                          serial ? std::move(serial) : nothingOnSerial());
}

// The boards given alone behind the USB route: no CH341A nor FTDI board
// plugged in, the serial board given or none.
inline std::unique_ptr<BoardAccess> usbRouteWith(std::vector<std::unique_ptr<Board>> boards,
                                                 std::unique_ptr<ArduinoBoard> serial = nullptr)
{
    auto ch341a = std::make_unique<SimCh341a>(nullptr);
    ch341a->plugged = false;
    auto ftdi = std::make_unique<SimFtdi>(FtdiChip::FT232H, nullptr);
    ftdi->plugged = false;
    return simulatedUsbBoards(ch341a.release(), ftdi.release(), std::move(boards), std::move(serial));
}
