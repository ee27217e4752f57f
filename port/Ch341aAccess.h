#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include "port/BoardAccess.h"
#include "port/Ch341aBoard.h"

// The CH341A programmer (port/Ch341aBoard) alone behind the parallel
// programmer's registers at lines::USB (port/BoardAccess): the line tests,
// the supply buttons and the engine's transactions reach its pins as they
// reach any board's.
class Ch341aAccess : public BoardAccess {
public:
    // usb may be null (libusb did not start); usbError then says why.
    explicit Ch341aAccess(std::unique_ptr<UsbBulk> usb, std::string usbError = {});

    Ch341aBoard& board() { return *board_; }
    uint64_t outTransfers() const { return board_->outTransfers(); }
    uint64_t inTransfers() const { return board_->inTransfers(); }
    uint64_t batches() const { return board_->batches(); }
    int drained() const { return board_->drained(); }

private:
    explicit Ch341aAccess(Ch341aBoard* board);

    Ch341aBoard* board_; // owned by BoardAccess
};
