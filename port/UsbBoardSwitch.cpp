#include "port/UsbBoardSwitch.h"

UsbBoardSwitch::UsbBoardSwitch(std::unique_ptr<RawAccess> ch341a, std::unique_ptr<FtdiAccess> ftdi,
                               std::vector<std::unique_ptr<Board>> boards, std::unique_ptr<ArduinoAccess> serial)
    : ch341a_(std::move(ch341a)), ftdi_(std::move(ftdi)), boards_(std::make_unique<BoardAccess>(std::move(boards))),
      serial_(serial ? std::move(serial) : std::make_unique<ArduinoAccess>())
{
}

std::vector<UsbDevice> UsbBoardSwitch::usbDevices()
{
    std::vector<UsbDevice> found = ch341a_->directory().usbDevices();
    for (const FtdiDevice& device : ftdi_->devices())
        found.push_back(usbDeviceOf(device));
    for (const UsbDevice& device : boards_->usbDevices())
        found.push_back(device);
    for (const UsbDevice& device : serial_->devices())
        found.push_back(device);
    return found;
}

void UsbBoardSwitch::chooseSerial(const std::string& path)
{
    release();
    ftdi_->forget();
    ftdiChosen_ = false;
    boardChosen_ = false;
    serial_->choose(path);
    serialChosen_ = true;
}

void UsbBoardSwitch::chooseUsb(int number)
{
    release();
    ftdi_->forget();
    serial_->forget();
    ftdiChosen_ = false;
    boardChosen_ = false;
    serialChosen_ = false;
    if (number < 0) {
        ftdiChosen_ = true;
        return;
    }
    const int ch341a = static_cast<int>(ch341a_->directory().usbDevices().size());
    const int ftdi = static_cast<int>(ftdi_->devices().size());
    const int seam = static_cast<int>(boards_->usbDevices().size());
    const std::vector<UsbDevice> serial = serial_->devices();
    plugged_ = ch341a + ftdi + seam + static_cast<int>(serial.size());
    if (number > ch341a + ftdi + seam && number <= plugged_) {
        serial_->choose(serial[static_cast<size_t>(number - ch341a - ftdi - seam - 1)].path);
        serialChosen_ = true;
        return;
    }
    // usb alone: the first CH341A that programs, else the first board of the
    // seam that need not be named.
    bool ch341aPrograms = false;
    for (const UsbDevice& device : ch341a_->directory().usbDevices())
        ch341aPrograms = ch341aPrograms || device.programs;
    if (number == 0 && !ch341aPrograms && seam > 0) {
        boardsFrom_ = ch341a + ftdi;
        boards_->chooseUsb(0);
        boardChosen_ = true;
        return;
    }
    if (number > ch341a + ftdi && number <= ch341a + ftdi + seam) {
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
    if (serialChosen_)
        return serial_->refusal();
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
                                                    std::vector<std::unique_ptr<Board>> boards,
                                                    std::unique_ptr<ArduinoAccess> serial)
{
    return std::make_unique<UsbBoardSwitch>(std::make_unique<Ch341aAccess>(std::move(usb), std::move(usbError)),
                                            std::make_unique<FtdiAccess>(std::move(ftdi)), std::move(boards),
                                            std::move(serial));
}
