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
