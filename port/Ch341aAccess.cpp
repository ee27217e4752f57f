#include "port/Ch341aAccess.h"

namespace {
std::vector<std::unique_ptr<Board>> alone(Board* board)
{
    std::vector<std::unique_ptr<Board>> boards;
    boards.emplace_back(board);
    return boards;
}
}

Ch341aAccess::Ch341aAccess(std::unique_ptr<UsbBulk> usb, std::string usbError)
    : Ch341aAccess(new Ch341aBoard(std::move(usb), std::move(usbError)))
{
}

Ch341aAccess::Ch341aAccess(Ch341aBoard* board) : BoardAccess(alone(board)), board_(board) {}
