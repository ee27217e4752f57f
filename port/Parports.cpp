#include "port/Parports.h"
#include <algorithm>
#include <filesystem>
#include <fstream>

std::vector<Parport> listParports(const std::string& procRoot)
{
    namespace fs = std::filesystem;
    std::vector<Parport> ports;
    std::error_code ec;
    for (fs::directory_iterator it(procRoot, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() <= 7 || name.compare(0, 7, "parport") != 0)
            continue;
        const std::string digits = name.substr(7);
        if (digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 4)
            continue;
        // "888\t1912": the base, then the ECP registers' base.
        std::ifstream file(it->path() / "base-addr");
        unsigned long value = 0;
        if (!(file >> value) || value == 0 || value > 0xFFFF)
            continue;
        Parport port;
        port.number = std::stoi(digits);
        port.base = static_cast<uint16_t>(value);
        std::ifstream modes(it->path() / "modes");
        std::getline(modes, port.modes);
        ports.push_back(port);
    }
    std::sort(ports.begin(), ports.end(), [](const Parport& a, const Parport& b) { return a.number < b.number; });
    return ports;
}

bool parportDriverLoaded(const std::string& procRoot)
{
    std::error_code ec;
    return std::filesystem::is_directory(procRoot, ec);
}

int findParport(const std::string& procRoot, uint16_t base)
{
    for (const Parport& port : listParports(procRoot))
        if (port.base == base)
            return port.number;
    return -1;
}
