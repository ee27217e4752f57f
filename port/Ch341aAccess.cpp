#include "port/Ch341aAccess.h"

Ch341aAccess::Ch341aAccess(std::unique_ptr<UsbBulk> usb, std::string usbError)
    : Ch341aAccess(new Ch341aBoard(std::move(usb), std::move(usbError)))
{
}

Ch341aAccess::Ch341aAccess(Ch341aBoard* board) : BoardAccess(std::unique_ptr<Board>(board)), board_(board) {}
