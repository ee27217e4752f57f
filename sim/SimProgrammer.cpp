#include "sim/SimProgrammer.h"
#include "sim/SimChips.h"
#include <chrono>
#include <thread>

SimProgrammer::SimProgrammer(int type)
{
    if (type >= 0)
        memory_ = std::make_unique<SimMemory>(type);
}

bool SimProgrammer::claim(uint16_t base)
{
    if (portAbsent || base != kBase)
        return false;
    claimed_ = base;
    return true;
}

void SimProgrammer::release()
{
    claimed_ = 0;
}

void SimProgrammer::tick()
{
    ++now_;
    ++accesses_;
    if (unplugAtAccess != 0 && accesses_ == unplugAtAccess)
        chipPresent = false;
    if (accessDelayUs > 0)
        std::this_thread::sleep_for(std::chrono::microseconds(accessDelayUs));
}

uint8_t SimProgrammer::in(uint16_t address)
{
    tick();
    if (claimed_ == 0 || address < claimed_ || address > claimed_ + 2) {
        ++stray_;
        return 0xFF;
    }
    if (address == claimed_)
        return noReadBack ? 0xFF : data_;
    if (address == claimed_ + 2)
        return control_;

    const bool vcc = data_ & 0x20;
    int dataOut = -1;
    bool busy = false;
    if (chipPresent && memory_) {
        dataOut = memory_->dataOut(now_);
        busy = kSimChips[memory_->type()].busyOnPin && memory_->busy(now_);
    }
    // Undriven, DO follows its pull-up to the supply line.
    int dataOutLevel = dataOut < 0 ? (vcc ? 1 : 0) : dataOut;
    if (doStuckLow)
        dataOutLevel = 0;
    // Unconnected status inputs float high; bit 7 is inverted by the port.
    uint8_t status = 0x37;
    if (dataOutLevel)
        status |= 0x08;
    if (!busy)
        status |= 0x40;
    return status;
}

void SimProgrammer::out(uint16_t address, uint8_t value)
{
    tick();
    if (claimed_ == 0 || address < claimed_ || address > claimed_ + 2 || address == claimed_ + 1) {
        ++stray_;
        return;
    }
    if (address == claimed_ + 2) {
        control_ = value;
        return;
    }
    data_ = value;
    bool org = value & 0x10;
    if (orgStrap != OrgStrap::None)
        org = orgStrap == OrgStrap::High;
    if (chipPresent && memory_)
        memory_->pins(value & 0x04, value & 0x02, value & 0x08, org, value & 0x20, now_);
}

void SimProgrammer::waitMs(int ms)
{
    now_ += static_cast<uint64_t>(ms) * 1000;
}

void SimProgrammer::attachImage(const std::string& path, const std::vector<uint8_t>& contents, ImageSaver save)
{
    if (!memory_)
        return;
    memory_->setBytes(contents);
    imagePath_ = path;
    imageSaver_ = std::move(save);
    memory_->onChange = [this] { saveImage(); };
}

void SimProgrammer::saveImage()
{
    if (imageSaver_)
        imageSaver_(imagePath_, memory_->bytes());
}
