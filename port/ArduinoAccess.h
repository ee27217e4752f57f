#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include "port/ArduinoBoard.h"
#include "port/BoardAccess.h"

// Holds the board until BoardAccess takes it (a base built before it).
struct ArduinoBoardSlot {
    std::unique_ptr<ArduinoBoard> made = std::make_unique<ArduinoBoard>();
    ArduinoBoard* const board = made.get();
};

// An Arduino Uno or Nano with Velkor's firmware (port/ArduinoBoard), alone
// behind the parallel programmer's registers at lines::USB: taken only once
// its serial device is named.
class ArduinoAccess : private ArduinoBoardSlot, public BoardAccess {
public:
    using Claim = ArduinoBoard::Claim;

    ArduinoAccess();

    std::vector<UsbDevice> devices() { return board->list(); }
    static std::vector<UsbDevice> listSysfs(const std::string& root) { return ArduinoBoard::listSysfs(root); }
    void setLister(std::function<std::vector<UsbDevice>()> lister) { board->setLister(std::move(lister)); }
    void setSysfsRoot(const std::string& root) { board->setSysfsRoot(root); }
    void keep(std::shared_ptr<void> owner) { board->keep(std::move(owner)); }

    // The device the next claim() opens ("/dev/ttyACM0"); nothing is opened now.
    void choose(const std::string& path);
    void forget();
    const std::string& chosen() const { return path_; }

    bool claim(uint16_t base) override;
    PortRefusal refusal() const override;

    Claim lastClaim() const { return board->lastClaim(); }
    // The protocol the board answered with, when it was not ours.
    int boardProtocol() const { return board->boardProtocol(); }
    // Batches sent, each one round trip.
    uint64_t roundTrips() const { return board->roundTrips(); }
    static uint8_t linesFor(uint8_t data) { return ArduinoBoard::linesFor(data); }

private:
    std::string path_;
    bool unnamed_ = false; // the last claim had no device to open
};
