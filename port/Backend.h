#pragma once
#include <memory>
#include <string>
#include "port/RawAccess.h"

// The simulated programmer when VELKOR_SIM is set, else the hardware backends.
// nullptr with `error` set when the environment asks for something unusable.
std::unique_ptr<RawAccess> createBackend(std::string& error);

// Real parallel ports: ppdev first, direct port I/O when already permitted.
std::unique_ptr<RawAccess> createHardwareBackend();
