#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include "port/RawAccess.h"
#include "sim/SimChips.h"
#include "sim/SimMemory.h"

// The passive programmer on a simulated parallel port at 0x378, wired as the
// real one: D1 CLK, D2 CS, D3 DI, D4 ORG, D5 supply, D7 LED; DO on Error
// (status bit 3) with a 10 kOhm pull-up to the supply, Busy on Ack (bit 6).
// Virtual time advances 1 us per port access.
class SimProgrammer : public RawAccess {
public:
    // chip: a SimChip (index in kSimChips), or -1 for an empty socket.
    explicit SimProgrammer(int chip);

    bool claim(uint16_t base) override;
    void release() override;
    uint8_t in(uint16_t address) override;
    void out(uint16_t address, uint8_t value) override;
    void waitMs(int ms) override;
    std::string name() const override { return "simulation"; }

    SimMemory* memory() { return memory_.get(); }
    uint64_t now() const { return now_; }
    uint64_t accesses() const { return accesses_; }
    uint8_t dataLines() const { return data_; }
    uint16_t claimed() const { return claimed_; }
    // Accesses to any address outside the claimed port's three registers.
    uint64_t strayAccesses() const { return stray_; }

    // Fault knobs.
    bool portAbsent = false; // no port at 0x378 either
    bool doStuckLow = false; // a printer holding Error low
    bool noReadBack = false; // data register reads 0xFF whatever is written
    bool chipPresent = true; // pull the memory out of the socket
    // The chip's ORG pin tied on the board, whatever D4 drives (a jumper or a
    // soldered strap on some programmers).
    enum class OrgStrap { None, High, Low };
    OrgStrap orgStrap = OrgStrap::None;
    // Pulls the memory out when the access count reaches this value (0: never).
    uint64_t unplugAtAccess = 0;
    // Real time each access takes, in microseconds, on top of the virtual
    // clock: a slow port, so that a signal can arrive in the middle of a
    // command (0: as fast as the machine goes).
    int accessDelayUs = 0;

    // Writes the memory contents to `path`; false when they could not be written.
    using ImageSaver = std::function<bool(const std::string& path, const std::vector<uint8_t>& bytes)>;
    // Keeps the memory contents in `path`: starts from `contents` (raw bytes in
    // 8-bit address order, as large as the memory) and hands them to `save`
    // after every change. The caller reads and holds the file.
    void attachImage(const std::string& path, const std::vector<uint8_t>& contents, ImageSaver save);

    static constexpr uint16_t kBase = 0x378;

private:
    void tick();
    void saveImage();

    std::unique_ptr<SimMemory> memory_;
    std::string imagePath_;
    ImageSaver imageSaver_;
    uint64_t now_ = 0;
    uint64_t accesses_ = 0;
    uint64_t stray_ = 0;
    uint16_t claimed_ = 0;
    uint8_t data_ = 0;
    uint8_t control_ = 0xCC;
};
