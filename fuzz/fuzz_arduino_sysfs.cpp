// libFuzzer target for the Arduino boards listed from sysfs: a
// /sys/class/tty of any names, each tty's device link leading to a USB
// device whose idVendor, idProduct, serial, busnum and devnum hold anything.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include "FolderFromInput.h"
#include "port/ArduinoBoard.h"

namespace {
void check(bool ok)
{
    if (!ok)
        std::abort();
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    namespace fs = std::filesystem;
    const std::vector<std::string> made = fuzzfolder::fill(data, size,
                                                           {"idVendor", "idProduct", "serial", "busnum", "devnum"});
    // Each entry made is a USB device; its interface is the tty's device link.
    std::error_code ec;
    const fs::path ttys = fs::path(fuzzfolder::root()) / "class" / "tty";
    fs::create_directories(ttys, ec);
    for (const std::string& name : made) {
        const fs::path usb = fs::path(fuzzfolder::root()) / name;
        fs::create_directory(usb / "interface", ec);
        fs::create_directory(ttys / name, ec);
        fs::create_directory_symlink(usb / "interface", ttys / name / "device", ec);
    }
    const std::vector<UsbDevice> devices = ArduinoBoard::listSysfs(fuzzfolder::root());
    check(devices.size() <= made.size());
    for (const UsbDevice& d : devices) {
        check(d.path.rfind("/dev/tty", 0) == 0);
        check(d.serial.find('\n') == std::string::npos);
        check(d.vendor != 0);
    }
    return 0;
}
