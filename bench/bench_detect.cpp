// Port accesses of memory detection for every type, with varied and blank
// content and with ORG following the line or tied on the board. On real
// hardware an access takes about 1 us; detection must stay well under a
// second, so the run fails above a quarter of one.
#include <cstdio>
#include <random>
#include <vector>
#include "microwire/Detect.h"
#include "sim/SimProgrammer.h"

namespace {
constexpr uint64_t kBudget = 250000; // accesses, 0.25 s at 1 us each

uint64_t accessesOf(int chip, bool blank, SimProgrammer::OrgStrap strap, bool& named)
{
    SimProgrammer sim(chip);
    if (!blank) {
        std::mt19937 random(static_cast<unsigned>(chip + 1));
        std::vector<uint8_t> bytes(sim.memory()->bytes().size());
        for (auto& b : bytes)
            b = static_cast<uint8_t>(random());
        sim.memory()->setBytes(bytes);
    }
    sim.orgStrap = strap;
    Port port(sim);
    Engine engine(port);
    port.DetectPort(SimProgrammer::kBase);
    port.PowerOn();
    const uint64_t before = sim.accesses();
    const Detection d = DetectMemory(engine);
    named = d.code == 0 && !d.candidates.empty();
    return sim.accesses() - before;
}
}

int main()
{
    using Strap = SimProgrammer::OrgStrap;
    const struct {
        const char* label;
        Strap strap;
    } straps[] = {{"ORG follows", Strap::None}, {"ORG tied high", Strap::High}, {"ORG tied low", Strap::Low}};
    uint64_t worst = 0;
    bool allNamed = true;
    std::printf("%-6s %-14s %10s %10s\n", "type", "", "varied", "blank");
    for (int chip = 0; chip < kSimChipCount; ++chip) {
        for (const auto& s : straps) {
            bool named = false, namedBlank = false;
            const uint64_t varied = accessesOf(chip, false, s.strap, named);
            const uint64_t blank = accessesOf(chip, true, s.strap, namedBlank);
            allNamed = allNamed && named && namedBlank;
            worst = std::max(worst, std::max(varied, blank));
            std::printf("%-6s %-14s %10llu %10llu\n", kSimChips[chip].name, s.label,
                        static_cast<unsigned long long>(varied), static_cast<unsigned long long>(blank));
        }
    }
    std::printf("worst case: %llu accesses, about %.1f ms at 1 us per access (budget %.0f ms)\n",
                static_cast<unsigned long long>(worst), worst / 1000.0, kBudget / 1000.0);
    if (!allNamed)
        std::printf("FAILED: some detection named no candidate\n");
    if (worst > kBudget)
        std::printf("FAILED: over budget\n");
    return worst > kBudget || !allNamed ? 1 : 0;
}
