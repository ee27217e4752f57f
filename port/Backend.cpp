#include "port/Backend.h"
#include <cstdlib>
#include "sim/SimProgrammer.h"

std::unique_ptr<RawAccess> createBackend(std::string& error)
{
    const char* sim = std::getenv("VELKOR_SIM");
    if (sim && *sim)
        return createSimFromEnvironment(sim, std::getenv("VELKOR_SIM_IMAGE"), error);
    return createHardwareBackend();
}
