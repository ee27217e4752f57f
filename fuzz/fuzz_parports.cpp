// libFuzzer target for the list of parallel ports: a /proc/sys/dev/parport
// of any shape (any names, any base-addr and modes contents).
#include <cstdint>
#include <cstdlib>
#include "FolderFromInput.h"
#include "port/Parports.h"

namespace {
void check(bool ok)
{
    if (!ok)
        std::abort();
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<std::string> made = fuzzfolder::fill(data, size, {"base-addr", "modes"});
    const std::vector<Parport> ports = listParports(fuzzfolder::root());
    check(ports.size() <= made.size());
    for (size_t i = 0; i < ports.size(); ++i) {
        check(ports[i].base != 0);
        check(ports[i].number >= 0 && ports[i].number <= 9999);
        check(ports[i].modes.find('\n') == std::string::npos);
        check(i == 0 || ports[i - 1].number <= ports[i].number);
        // Each one is found again by its base (the first of that base).
        const int found = findParport(fuzzfolder::root(), ports[i].base);
        check(found >= 0 && found <= ports[i].number);
    }
    check(parportDriverLoaded(fuzzfolder::root()));
    return 0;
}
