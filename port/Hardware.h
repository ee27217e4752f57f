#pragma once
#include <memory>
#include "port/RawAccess.h"

// Real parallel ports: ppdev first, direct port I/O when already permitted.
std::unique_ptr<RawAccess> createHardwareBackend();
