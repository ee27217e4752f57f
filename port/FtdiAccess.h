#pragma once
#include <memory>
#include <string>
#include <vector>
#include "port/BoardAccess.h"
#include "port/FtdiBoard.h"

// One FTDI board behind the parallel programmer's registers at lines::USB,
// through the shared BoardAccess. Only the device chosen by number (or
// choose()) is ever opened: an FTDI chip is a serial adapter first, maybe
// wired to something else.
class FtdiAccess : public BoardAccess {
public:
    // ftdi may be null (libftdi did not start); error then says why.
    explicit FtdiAccess(std::unique_ptr<Libftdi> ftdi, std::string error = {});

    // The devices plugged in, none opened; empty without libftdi.
    std::vector<FtdiDevice> devices() { return board_->devices(); }
    // The device the next claim() opens; nothing is opened now.
    void choose(const FtdiDevice& device);
    void forget() { chooseUsb(-1); }
    void chooseUsb(int number) override;
    PortRefusal refusal() const override;

    bool mpsse() const { return board_->mpsse(); }
    // Writes of a batch, each followed by the reads of its answers.
    uint64_t roundTrips() const { return board_->roundTrips(); }

private:
    explicit FtdiAccess(FtdiBoard* board);

    FtdiBoard* board_;   // owned by BoardAccess
    std::string chosen_; // the kind of the board chosen, for the refusals
};
