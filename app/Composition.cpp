#include "app/Composition.h"
#include <cstdlib>
#include "port/Ch341aAccess.h"
#include "port/Hardware.h"
#include "port/PortRouter.h"
#include "port/TraceAccess.h"
#include "sim/SimCh341a.h"
#include "sim/SimProgrammer.h"

namespace {
// VELKOR_SIM_PROGRAMMER: which programmer holds the simulated memory, the
// parallel one (default) or a CH341A on USB, whose ORG jumper is
// VELKOR_SIM_ORG_JUMPER (16, default, or 8). The other one is there, empty
// (parallel) or unplugged (USB).
std::unique_ptr<RawAccess> simulatedPorts(std::unique_ptr<SimProgrammer> parallel, TraceAccess::Clock& clock,
                                          std::string& error)
{
    const char* env = std::getenv("VELKOR_SIM_PROGRAMMER");
    const std::string programmer = env ? env : "";
    const char* jumperEnv = std::getenv("VELKOR_SIM_ORG_JUMPER");
    const std::string jumper = jumperEnv ? jumperEnv : "";
    if (!programmer.empty() && programmer != "lpt" && programmer != "ch341a") {
        error = "VELKOR_SIM_PROGRAMMER=\"" + programmer
            + "\" n'est pas un programmateur simulé connu. Valeurs acceptées : lpt, ch341a.";
        return nullptr;
    }
    if (!jumper.empty() && jumper != "8" && jumper != "16") {
        error = "VELKOR_SIM_ORG_JUMPER=\"" + jumper + "\" n'est pas une organisation. Valeurs acceptées : 8, 16.";
        return nullptr;
    }
    const bool usb = programmer == "ch341a";
    auto device = std::make_unique<SimCh341a>(usb ? parallel->memory() : nullptr);
    device->plugged = usb;
    device->orgJumperHigh = jumper != "8";
    const SimCh341a* d = device.get();
    const SimProgrammer* s = parallel.get();
    // The trace runs on the virtual clock of the programmer that holds the memory.
    if (usb) {
        parallel->chipPresent = false;
        clock = [d] { return d->now(); };
    } else {
        clock = [s] { return s->now(); };
    }
    return std::make_unique<PortRouter>(std::move(parallel), std::make_unique<Ch341aAccess>(std::move(device)));
}
}

std::unique_ptr<RawAccess> createBackend(std::string& error)
{
    std::unique_ptr<RawAccess> backend;
    TraceAccess::Clock clock = TraceAccess::realTimeUs;
    const char* sim = std::getenv("VELKOR_SIM");
    if (sim && *sim) {
        auto simulated = createSimFromEnvironment(sim, std::getenv("VELKOR_SIM_IMAGE"), error);
        if (!simulated)
            return nullptr;
        backend = simulatedPorts(std::move(simulated), clock, error);
        if (!backend)
            return nullptr;
    } else {
        backend = createHardwareBackend();
    }
    const char* trace = std::getenv("VELKOR_TRACE");
    if (trace && *trace)
        return TraceAccess::create(std::move(backend), trace, std::move(clock), error);
    return backend;
}

std::unique_ptr<Programmer> createProgrammer(std::string& error)
{
    std::unique_ptr<RawAccess> backend = createBackend(error);
    if (!backend)
        return nullptr;
    return std::make_unique<Programmer>(std::move(backend));
}
