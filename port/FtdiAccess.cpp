#include "port/FtdiAccess.h"

FtdiAccess::FtdiAccess(std::unique_ptr<Libftdi> ftdi, std::string error)
    : FtdiAccess(new FtdiBoard(std::move(ftdi), std::move(error)))
{
}

FtdiAccess::FtdiAccess(FtdiBoard* board) : BoardAccess(std::unique_ptr<Board>(board)), board_(board)
{
    // A chip nobody named is not touched: it may be someone's serial console.
    forget();
}

void FtdiAccess::chooseUsb(int number)
{
    chosen_.clear();
    const std::vector<UsbDevice> listed = number > 0 ? usbDevices() : std::vector<UsbDevice>{};
    if (number > 0 && number <= static_cast<int>(listed.size()))
        chosen_ = listed[static_cast<size_t>(number - 1)].kind;
    BoardAccess::chooseUsb(number);
}

void FtdiAccess::choose(const FtdiDevice& device)
{
    // Its number in the list; beyond the list when it is not plugged in.
    const std::vector<FtdiDevice> listed = devices();
    int number = static_cast<int>(listed.size()) + 1;
    for (size_t i = 0; i < listed.size(); ++i) {
        const FtdiDevice& d = listed[i];
        const bool same = !device.serial.empty()
                              ? d.serial == device.serial
                              : d.bus == device.bus && d.address == device.address && d.chip == device.chip;
        if (same && number > static_cast<int>(listed.size()))
            number = static_cast<int>(i) + 1;
    }
    chooseUsb(number);
    if (chosen_.empty())
        chosen_ = ftdiChipName(device.chip);
}

PortRefusal FtdiAccess::refusal() const
{
    PortRefusal why = BoardAccess::refusal();
    // The board chosen is the one concerned, even when it is gone: "no FT232R
    // is plugged in", not a count of the others.
    if (why.programmer.empty() && !chosen_.empty())
        why.programmer = chosen_;
    if (why.reason == PortRefusal::Reason::NoDevice && !chosen_.empty())
        why.number = 0;
    return why;
}
