#include "port/UsbBoards.h"
#include "port/Ch341aBoard.h"
#include "port/FtdiBoard.h"

std::unique_ptr<BoardAccess> buildUsbBoards(std::unique_ptr<UsbBulk> usb, std::string usbError,
                                            std::unique_ptr<Libftdi> ftdi, std::vector<std::unique_ptr<Board>> boards,
                                            std::unique_ptr<ArduinoBoard> serial)
{
    std::vector<std::unique_ptr<Board>> all;
    all.push_back(std::make_unique<Ch341aBoard>(std::move(usb), std::move(usbError)));
    all.push_back(std::make_unique<FtdiBoard>(std::move(ftdi)));
    for (auto& board : boards)
        all.push_back(std::move(board));
    all.push_back(serial ? std::move(serial) : std::make_unique<ArduinoBoard>());
    return std::make_unique<BoardAccess>(std::move(all));
}
