#include "app/Composition.h"
#include <cstdlib>
#include "port/Hardware.h"
#include "port/TraceAccess.h"
#include "sim/SimProgrammer.h"

std::unique_ptr<RawAccess> createBackend(std::string& error)
{
    std::unique_ptr<RawAccess> backend;
    TraceAccess::Clock clock = TraceAccess::realTimeUs;
    const char* sim = std::getenv("VELKOR_SIM");
    if (sim && *sim) {
        auto simulated = createSimFromEnvironment(sim, std::getenv("VELKOR_SIM_IMAGE"), error);
        if (!simulated)
            return nullptr;
        // The simulation's trace runs on its virtual clock.
        const SimProgrammer* s = simulated.get();
        clock = [s] { return s->now(); };
        backend = std::move(simulated);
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
