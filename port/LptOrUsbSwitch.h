#pragma once
#include <memory>
#include "port/RawAccess.h"

// Picks the parallel ports or the USB programmers: claim() picks the backend
// by the base (lines::USB or a parallel port's), and every access goes to
// the backend that holds the claim. Its directory asks the parallel backend
// of LPT places, the USB one of USB programmers, and the one last asked to
// claim why it could not.
class LptOrUsbSwitch : public RawAccess, public PortDirectory {
public:
    LptOrUsbSwitch(std::unique_ptr<RawAccess> parallel, std::unique_ptr<RawAccess> usb);

    bool claim(uint16_t base) override;
    void release() override;
    uint8_t in(uint16_t address) override { return active().in(address); }
    void out(uint16_t address, uint8_t value) override { active().out(address, value); }
    void waitMs(int ms) override { active().waitMs(ms); }
    std::string name() const override;
    void flush() override { active().flush(); }
    wire::TransactionPlayer* player() override { return active().player(); }
    bool failed() const override { return usbActive_ && usb_->failed(); }
    uint16_t claimedBase() const override { return usbActive_ ? 0 : parallel_->claimedBase(); }
    bool drivesOrg() const override { return usbActive_ ? usb_->drivesOrg() : parallel_->drivesOrg(); }
    PortDirectory& directory() override { return *this; }

    PortRefusal refusal() const override
    {
        return lastUsb_ ? usb_->directory().refusal() : parallel_->directory().refusal();
    }
    std::string device() const override { return usbActive_ ? std::string() : parallel_->directory().device(); }
    PortPlace place(int number) const override { return parallel_->directory().place(number); }
    std::string describePort(uint16_t base) override;
    std::vector<UsbDevice> usbDevices() override { return usb_->directory().usbDevices(); }
    void chooseUsb(int number) override { usb_->directory().chooseUsb(number); }
    void chooseSerial(const std::string& path) override { usb_->directory().chooseSerial(path); }

    RawAccess& parallel() { return *parallel_; }
    RawAccess& usb() { return *usb_; }

private:
    RawAccess& active() { return usbActive_ ? *usb_ : *parallel_; }

    std::unique_ptr<RawAccess> parallel_;
    std::unique_ptr<RawAccess> usb_;
    bool usbActive_ = false; // the USB programmer holds the claim
    bool lastUsb_ = false;   // the last claim asked for it
};
