// libFuzzer target for the FTDI chips listed from sysfs: a
// /sys/bus/usb/devices of any shape (any names, any idVendor, idProduct,
// serial, busnum and devnum contents).
#include <cstdint>
#include <cstdlib>
#include "FolderFromInput.h"
#include "port/Libftdi.h"

namespace {
void check(bool ok)
{
    if (!ok)
        std::abort();
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<std::string> made = fuzzfolder::fill(data, size,
                                                           {"idVendor", "idProduct", "serial", "busnum", "devnum"});
    const std::vector<FtdiDevice> devices = listFtdiFromSysfs(fuzzfolder::root());
    check(devices.size() <= made.size());
    for (const FtdiDevice& d : devices) {
        check(d.serial.find('\n') == std::string::npos);
        const std::string name = ftdiChipName(d.chip);
        check(name.rfind("FT", 0) == 0);
    }
    return 0;
}
