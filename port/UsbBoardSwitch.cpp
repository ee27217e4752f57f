#include "port/UsbBoardSwitch.h"

UsbBoardSwitch::UsbBoardSwitch(std::unique_ptr<RawAccess> ch341a, std::unique_ptr<FtdiAccess> ftdi,
                               std::vector<std::unique_ptr<Board>> boards)
    : ch341a_(std::move(ch341a)), ftdi_(std::move(ftdi)), boards_(std::make_unique<BoardAccess>(std::move(boards)))
{
}

std::vector<UsbDevice> UsbBoardSwitch::usbDevices()
{
    std::vector<UsbDevice> found = ch341a_->directory().usbDevices();
    for (const FtdiDevice& device : ftdi_->devices())
        found.push_back(usbDeviceOf(device));
    for (const UsbDevice& device : boards_->usbDevices())
        found.push_back(device);
    return found;
}

void UsbBoardSwitch::chooseUsb(int number)
{
    release();
    ftdi_->forget();
    ftdiChosen_ = false;
    boardChosen_ = false;
    if (number < 0) {
        ftdiChosen_ = true;
        return;
    }
    const int ch341a = static_cast<int>(ch341a_->directory().usbDevices().size());
    const int ftdi = static_cast<int>(ftdi_->devices().size());
    plugged_ = ch341a + ftdi + static_cast<int>(boards_->usbDevices().size());
    // usb alone: the first CH341A that programs, else the first board of the
    // seam that need not be named.
    bool ch341aPrograms = false;
    for (const UsbDevice& device : ch341a_->directory().usbDevices())
        ch341aPrograms = ch341aPrograms || device.programs;
    if (number == 0 && !ch341aPrograms && !boards_->usbDevices().empty()) {
        boardsFrom_ = ch341a + ftdi;
        boards_->chooseUsb(0);
        boardChosen_ = true;
        return;
    }
    if (number > ch341a + ftdi && number <= plugged_) {
        boardsFrom_ = ch341a + ftdi;
        boards_->chooseUsb(number - boardsFrom_);
        boardChosen_ = true;
        return;
    }
    const std::vector<FtdiDevice> boards = number > ch341a ? ftdi_->devices() : std::vector<FtdiDevice>{};
    const size_t index = static_cast<size_t>(number > ch341a ? number - ch341a - 1 : 0);
    if (number > ch341a && index < boards.size()) {
        ftdi_->choose(boards[index]);
        ftdiChosen_ = true;
        return;
    }
    // The CH341A backend takes 0 and its own numbers, and refuses the others.
    ch341a_->directory().chooseUsb(number);
}

PortRefusal UsbBoardSwitch::refusal() const
{
    if (ftdiChosen_)
        return ftdi_->refusal();
    if (boardChosen_) {
        PortRefusal why = boards_->refusal();
        why.number += boardsFrom_;
        why.plugged = plugged_;
        return why;
    }
    PortRefusal why = ch341a_->directory().refusal();
    // A usb:N beyond the list: the count says every kind of programmer.
    if (why.reason == PortRefusal::Reason::NoDevice && why.number > 0)
        why.plugged = plugged_;
    return why;
}

std::unique_ptr<UsbBoardSwitch> buildUsbBoardSwitch(std::unique_ptr<UsbBulk> usb, std::string usbError,
                                                    std::unique_ptr<Libftdi> ftdi,
                                                    std::vector<std::unique_ptr<Board>> boards)
{
    return std::make_unique<UsbBoardSwitch>(std::make_unique<Ch341aAccess>(std::move(usb), std::move(usbError)),
                                            std::make_unique<FtdiAccess>(std::move(ftdi)), std::move(boards));
}
