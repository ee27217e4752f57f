#pragma once
#include <memory>
#include "port/RawAccess.h"

// Real parallel ports (ppdev first, direct port I/O when already permitted)
// and the CH341A USB programmer at lines::USB.
std::unique_ptr<RawAccess> createHardwareBackend();
// The machine's USB programmers alone, behind the USB route.
std::unique_ptr<RawAccess> createHardwareUsb();
