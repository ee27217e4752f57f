#pragma once
#include <memory>
#include <string>
#include <vector>
#include "port/ArduinoAccess.h"
#include "port/BoardAccess.h"
#include "port/Ch341aAccess.h"
#include "port/FtdiAccess.h"
#include "port/RawAccess.h"

// Picks among the USB programmers: every one behind the one USB route,
// numbered as velkor-cli ports lists them: the CH341A boards first, taken as they always were
// (usb or usb:N), then the FTDI boards, taken only once named (usb:N, or
// the window's question), then the boards behind the board seam
// (port/Board.h), in the order given, then the boards behind a serial
// device, taken the same way or by their device (chooseSerial). Every
// access goes to the one chosen.
class UsbBoardSwitch : public RawAccess, public PortDirectory {
public:
    UsbBoardSwitch(std::unique_ptr<RawAccess> ch341a, std::unique_ptr<FtdiAccess> ftdi,
                   std::vector<std::unique_ptr<Board>> boards = {}, std::unique_ptr<ArduinoAccess> serial = nullptr);

    std::vector<UsbDevice> usbDevices() override;
    // 0: the first CH341A that programs; 1 to n: as usbDevices() numbers
    // them; -1: the FTDI route with none named (a claim is refused).
    void chooseUsb(int number) override;
    void chooseSerial(const std::string& path) override;

    bool claim(uint16_t base) override { return active().claim(base); }
    void release() override
    {
        ch341a_->release();
        ftdi_->release();
        boards_->release();
        serial_->release();
    }
    uint8_t in(uint16_t address) override { return active().in(address); }
    void out(uint16_t address, uint8_t value) override { active().out(address, value); }
    void waitMs(int ms) override { active().waitMs(ms); }
    std::string name() const override { return active().name(); }
    void flush() override { active().flush(); }
    bool failed() const override { return active().failed(); }
    PortRefusal refusal() const override;
    wire::TransactionPlayer* player() override { return active().player(); }
    bool drivesOrg() const override { return active().drivesOrg(); }
    std::string describePort(uint16_t base) override { return active().directory().describePort(base); }
    PortDirectory& directory() override { return *this; }

    RawAccess& ch341a() { return *ch341a_; }
    FtdiAccess& ftdi() { return *ftdi_; }
    BoardAccess& boards() { return *boards_; }
    ArduinoAccess& serial() { return *serial_; }

private:
    RawAccess& active() { return const_cast<RawAccess&>(static_cast<const UsbBoardSwitch*>(this)->active()); }
    const RawAccess& active() const
    {
        return serialChosen_  ? static_cast<const RawAccess&>(*serial_)
               : boardChosen_ ? static_cast<const RawAccess&>(*boards_)
               : ftdiChosen_  ? static_cast<const RawAccess&>(*ftdi_)
                              : *ch341a_;
    }

    std::unique_ptr<RawAccess> ch341a_;
    std::unique_ptr<FtdiAccess> ftdi_;
    std::unique_ptr<BoardAccess> boards_;
    bool ftdiChosen_ = false;
    bool boardChosen_ = false;
    std::unique_ptr<ArduinoAccess> serial_;
    bool serialChosen_ = false;
    int plugged_ = 0;    // every USB programmer on the bus when the choice was made
    int boardsFrom_ = 0; // programmers listed before the first board of the seam
};

// The one place the USB route is put together, over the machine's devices or
// simulated ones: usb may be null (libusb did not start, usbError says why).
std::unique_ptr<UsbBoardSwitch> buildUsbBoardSwitch(std::unique_ptr<UsbBulk> usb, std::string usbError,
                                                    std::unique_ptr<Libftdi> ftdi,
                                                    std::vector<std::unique_ptr<Board>> boards = {},
                                                    std::unique_ptr<ArduinoAccess> serial = nullptr);
