#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Where the kernel shows its parallel ports and their device nodes.
struct PpdevPaths {
    std::string procRoot = "/proc/sys/dev/parport";
    std::string devRoot = "/dev";

    // The device node of parportN: "/dev/parport1".
    std::string device(int number) const { return devRoot + "/parport" + std::to_string(number); }
};

// One parallel port the kernel knows, from its parportN folder.
struct Parport {
    int number = 0;    // N of /dev/parportN; LPT(N+1)
    uint16_t base = 0; // the first field of base-addr: where its registers are
    std::string modes; // modes, as the kernel lists them: "PCSPP,TRISTATE,EPP"
};

// Every parallel port the kernel knows, by number. Empty without the parport
// driver; a port whose base-addr cannot be read is left out.
std::vector<Parport> listParports(const std::string& procRoot);
// Whether the parport driver is loaded at all: its folder is there.
bool parportDriverLoaded(const std::string& procRoot);
// The number N of the parportN whose base-addr starts with `base`, or -1.
int findParport(const std::string& procRoot, uint16_t base);
