#include "port/PortRouter.h"
#include "port/Port.h"

PortRouter::PortRouter(std::unique_ptr<RawAccess> parallel, std::unique_ptr<RawAccess> usb)
    : parallel_(std::move(parallel)), usb_(std::move(usb))
{
}

bool PortRouter::claim(uint16_t base)
{
    release();
    lastUsb_ = base == lines::USB;
    const bool ok = lastUsb_ ? usb_->claim(base) : parallel_->claim(base);
    usbActive_ = ok && lastUsb_;
    return ok;
}

void PortRouter::release()
{
    active().release();
    usbActive_ = false;
}

std::string PortRouter::name() const
{
    return usbActive_ ? usb_->name() : parallel_->name();
}

std::string PortRouter::describePort(uint16_t base)
{
    return base == lines::USB ? usb_->describePort(base) : parallel_->describePort(base);
}
