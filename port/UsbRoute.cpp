#include "port/UsbRoute.h"

UsbRoute::UsbRoute(std::unique_ptr<RawAccess> ch341a, std::unique_ptr<FtdiAccess> ftdi,
                   std::unique_ptr<ArduinoAccess> serial)
    : ch341a_(std::move(ch341a)), ftdi_(std::move(ftdi)),
      serial_(serial ? std::move(serial) : std::make_unique<ArduinoAccess>())
{
}

std::vector<UsbDevice> UsbRoute::usbDevices()
{
    std::vector<UsbDevice> found = ch341a_->usbDevices();
    for (const FtdiDevice& device : ftdi_->devices())
        found.push_back(usbDeviceOf(device));
    for (const UsbDevice& device : serial_->devices())
        found.push_back(device);
    return found;
}

void UsbRoute::chooseSerial(const std::string& path)
{
    release();
    ftdi_->forget();
    ftdiChosen_ = false;
    serial_->choose(path);
    serialChosen_ = true;
}

void UsbRoute::chooseUsb(int number)
{
    release();
    ftdi_->forget();
    serial_->forget();
    ftdiChosen_ = false;
    serialChosen_ = false;
    if (number < 0) {
        ftdiChosen_ = true;
        return;
    }
    const int ch341a = static_cast<int>(ch341a_->usbDevices().size());
    const int ftdi = static_cast<int>(ftdi_->devices().size());
    const std::vector<UsbDevice> serial = number > ch341a + ftdi ? serial_->devices() : std::vector<UsbDevice>{};
    plugged_ = ch341a + ftdi + static_cast<int>(serial_->devices().size());
    if (number > ch341a + ftdi && static_cast<size_t>(number - ch341a - ftdi - 1) < serial.size()) {
        serial_->choose(serial[static_cast<size_t>(number - ch341a - ftdi - 1)].path);
        serialChosen_ = true;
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
    ch341a_->chooseUsb(number);
}

PortRefusal UsbRoute::refusal() const
{
    if (serialChosen_)
        return serial_->refusal();
    if (ftdiChosen_)
        return ftdi_->refusal();
    PortRefusal why = ch341a_->refusal();
    // A usb:N beyond the list: the count says every kind of programmer.
    if (why.reason == PortRefusal::Reason::NoDevice && why.number > 0)
        why.plugged = plugged_;
    return why;
}
