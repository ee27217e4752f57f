#include "port/Backend.h"

namespace {
// Placeholder until the ppdev backend lands: no port is ever available.
class NoHardware : public RawAccess {
public:
    bool claim(uint16_t) override { return false; }
    void release() override {}
    uint8_t in(uint16_t) override { return 0xFF; }
    void out(uint16_t, uint8_t) override {}
    void waitMs(int) override {}
    std::string name() const override { return "none"; }
};
}

std::unique_ptr<RawAccess> createHardwareBackend()
{
    return std::make_unique<NoHardware>();
}
