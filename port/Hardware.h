#pragma once
#include <memory>
#include "port/RawAccess.h"

// Real parallel ports (ppdev first, direct port I/O when already permitted)
// and the USB programmers at lines::USB. The one place the machine's
// backends are built; app/Composition.cpp chooses between them and the simulation.
std::unique_ptr<RawAccess> createHardwareBackend();
// The machine's USB programmers alone, behind the USB route.
std::unique_ptr<RawAccess> createHardwareUsb();
