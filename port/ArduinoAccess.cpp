#include "port/ArduinoAccess.h"
#include "port/Lines.h"

ArduinoAccess::ArduinoAccess() : BoardAccess(std::unique_ptr<Board>(std::move(made))) {}

void ArduinoAccess::choose(const std::string& path)
{
    path_ = path;
    chooseSerial(path);
}

void ArduinoAccess::forget()
{
    path_.clear();
    chooseUsb(0);
}

bool ArduinoAccess::claim(uint16_t base)
{
    unnamed_ = base == lines::USB && path_.empty();
    if (!unnamed_)
        return BoardAccess::claim(base);
    // A serial device nobody named is not touched: the board says so.
    release();
    board->open(UsbDevice());
    return false;
}

PortRefusal ArduinoAccess::refusal() const
{
    PortRefusal why = BoardAccess::refusal();
    if (unnamed_) {
        why = PortRefusal();
        why.usb = true;
        why.reason = PortRefusal::Reason::Explained;
        why.detail = board->openError();
    }
    why.programmer = board->model().kind;
    why.device = path_;
    return why;
}
