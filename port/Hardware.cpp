#include "port/Hardware.h"
#include "port/DirectIo.h"
#include "port/PpdevAccess.h"

std::unique_ptr<RawAccess> createHardwareBackend()
{
    // Direct port I/O only backs up ppdev, for a process that may already use it.
    std::unique_ptr<RawAccess> direct;
    if (DirectIoSystem* io = linuxDirectIoSystem())
        direct = std::make_unique<DirectIoAccess>(*io);
    return std::make_unique<PpdevAccess>(linuxPpdevSystem(), PpdevPaths{}, std::move(direct));
}
