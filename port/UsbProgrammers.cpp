#include "port/UsbProgrammers.h"
#include "port/Lines.h"

UsbProgrammers::UsbProgrammers(std::unique_ptr<RawAccess> ch341a, std::unique_ptr<FtdiAccess> ftdi)
    : ch341a_(std::move(ch341a)), ftdi_(std::move(ftdi))
{
}

std::vector<UsbProgrammerInfo> UsbProgrammers::usbProgrammers()
{
    std::vector<UsbProgrammerInfo> found;
    // The CH341A backend takes the first one it finds: that one is listed.
    const std::string ch341a = ch341a_->describePort(lines::USB);
    if (!ch341a.empty())
        found.push_back({"CH341A", std::string(), ch341a, false});
    for (const FtdiDevice& device : ftdi_->devices())
        found.push_back({ftdiChipName(device.chip), device.serial, describeFtdi(device), true});
    return found;
}

bool UsbProgrammers::chooseUsb(int n)
{
    release();
    ftdi_->forget();
    ftdiChosen_ = false;
    if (n == 0)
        return true;
    if (n < 0) {
        // The FTDI route with none named: a claim is refused, nothing opened.
        ftdiChosen_ = true;
        return true;
    }
    const bool ch341a = !ch341a_->describePort(lines::USB).empty();
    if (ch341a && n == 1)
        return true;
    const std::vector<FtdiDevice> devices = ftdi_->devices();
    const size_t index = static_cast<size_t>(n - (ch341a ? 2 : 1));
    if (index >= devices.size())
        return false;
    ftdi_->choose(devices[index]);
    ftdiChosen_ = true;
    return true;
}
