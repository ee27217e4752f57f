#pragma once
#include <memory>
#include <string>
#include <vector>
#include "port/FtdiAccess.h"
#include "port/RawAccess.h"

// Every USB programmer behind the one USB route: the CH341A, taken without
// being named as it always was, and the FTDI boards, taken only once named
// (chooseUsb). Every access goes to the one chosen.
class UsbProgrammers : public RawAccess {
public:
    UsbProgrammers(std::unique_ptr<RawAccess> ch341a, std::unique_ptr<FtdiAccess> ftdi);

    std::vector<UsbProgrammerInfo> usbProgrammers() override;
    bool chooseUsb(int n) override;

    bool claim(uint16_t base) override { return active().claim(base); }
    void release() override
    {
        ch341a_->release();
        ftdi_->release();
    }
    uint8_t in(uint16_t address) override { return active().in(address); }
    void out(uint16_t address, uint8_t value) override { active().out(address, value); }
    void waitMs(int ms) override { active().waitMs(ms); }
    std::string name() const override { return ftdiChosen_ ? ftdi_->name() : ch341a_->name(); }
    void flush() override { active().flush(); }
    bool failed() const override { return ftdiChosen_ ? ftdi_->failed() : ch341a_->failed(); }
    PortRefusal refusal() const override { return ftdiChosen_ ? ftdi_->refusal() : ch341a_->refusal(); }
    wire::TransactionPlayer* player() override { return active().player(); }
    std::string describePort(uint16_t base) override { return active().describePort(base); }

    RawAccess& ch341a() { return *ch341a_; }
    FtdiAccess& ftdi() { return *ftdi_; }

private:
    RawAccess& active() { return ftdiChosen_ ? static_cast<RawAccess&>(*ftdi_) : *ch341a_; }

    std::unique_ptr<RawAccess> ch341a_;
    std::unique_ptr<FtdiAccess> ftdi_;
    bool ftdiChosen_ = false;
};
