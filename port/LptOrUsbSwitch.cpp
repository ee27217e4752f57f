#include "port/LptOrUsbSwitch.h"
#include "port/Port.h"

LptOrUsbSwitch::LptOrUsbSwitch(std::unique_ptr<RawAccess> parallel, std::unique_ptr<RawAccess> usb)
    : parallel_(std::move(parallel)), usb_(std::move(usb))
{
}

bool LptOrUsbSwitch::claim(uint16_t base)
{
    release();
    lastUsb_ = base == lines::USB;
    const bool ok = lastUsb_ ? usb_->claim(base) : parallel_->claim(base);
    usbActive_ = ok && lastUsb_;
    return ok;
}

void LptOrUsbSwitch::release()
{
    active().release();
    usbActive_ = false;
}

std::string LptOrUsbSwitch::name() const
{
    return usbActive_ ? usb_->name() : parallel_->name();
}

std::string LptOrUsbSwitch::describePort(uint16_t base)
{
    return base == lines::USB ? usb_->directory().describePort(base) : parallel_->directory().describePort(base);
}
