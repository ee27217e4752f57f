// Whole-memory read, compare and write of a 93C86 against the simulated
// programmer. Prints, per operation, the port accesses and the CPU time per
// access, split into the program's own share and the simulation's: the
// recorded accesses are replayed into a fresh simulator alone, and that time
// is taken off the total.
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>
#include "microwire/Engine.h"
#include "microwire/MemoryTypes.h"
#include "sim/SimProgrammer.h"

namespace {
struct Access {
    uint16_t address;
    uint8_t value;
    bool write;
};

// Passes every access to the simulator and keeps a copy of it.
class Taping : public RawAccess {
public:
    explicit Taping(SimProgrammer& sim, std::vector<Access>* tape) : sim_(sim), tape_(tape) {}
    bool claim(uint16_t base) override { return sim_.claim(base); }
    void release() override { sim_.release(); }
    uint8_t in(uint16_t address) override
    {
        if (tape_)
            tape_->push_back({address, 0, false});
        return sim_.in(address);
    }
    void out(uint16_t address, uint8_t value) override
    {
        if (tape_)
            tape_->push_back({address, value, true});
        sim_.out(address, value);
    }
    void waitMs(int ms) override { sim_.waitMs(ms); }
    std::string name() const override { return "taping"; }

private:
    SimProgrammer& sim_;
    std::vector<Access>* tape_;
};

double cpuNs()
{
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e9 + ts.tv_nsec;
}

using Operation = std::function<int(Engine&, const Geometry&, std::vector<int32_t>&)>;

void measure(const char* label, bool mode16, const Operation& op)
{
    Geometry geo;
    geo.UpdateGeometry(5, mode16);
    const int rounds = 5;
    double total = 0;
    double simOnly = 0;
    uint64_t accesses = 0;
    for (int round = 0; round < rounds; ++round) {
        // Timed run, no tape.
        SimProgrammer sim(5);
        Taping raw(sim, nullptr);
        Port port(raw);
        Engine engine(port);
        port.DetectPort(0x378);
        port.PowerOn();
        engine.SendInstruction(instruction::EWEN, geo.AddressBits, 0, geo.Mode16);
        std::vector<int32_t> buffer(kMemoryTypes[5].words8, 0x5A);
        const uint64_t before = sim.accesses();
        const double t0 = cpuNs();
        const int result = op(engine, geo, buffer);
        total += cpuNs() - t0;
        accesses = sim.accesses() - before;
        if (result < 0)
            std::fprintf(stderr, "%s failed: %d\n", label, result);

        // The same accesses again, recorded, then replayed into the simulator alone.
        SimProgrammer sim2(5);
        std::vector<Access> tape;
        tape.reserve(accesses + 1000);
        Taping raw2(sim2, &tape);
        Port port2(raw2);
        Engine engine2(port2);
        port2.DetectPort(0x378);
        port2.PowerOn();
        engine2.SendInstruction(instruction::EWEN, geo.AddressBits, 0, geo.Mode16);
        const size_t start = tape.size();
        std::vector<int32_t> buffer2(kMemoryTypes[5].words8, 0x5A);
        op(engine2, geo, buffer2);
        SimProgrammer sim3(5);
        sim3.claim(0x378);
        for (size_t i = 0; i < start; ++i)
            tape[i].write ? sim3.out(tape[i].address, tape[i].value) : (void)sim3.in(tape[i].address);
        volatile uint8_t sink = 0;
        const double t1 = cpuNs();
        for (size_t i = start; i < tape.size(); ++i) {
            if (tape[i].write)
                sim3.out(tape[i].address, tape[i].value);
            else
                sink = sink + sim3.in(tape[i].address);
        }
        simOnly += cpuNs() - t1;
    }
    const double perAccess = total / rounds / accesses;
    const double simPerAccess = simOnly / rounds / accesses;
    std::printf("%-28s %10llu accesses  %6.1f ns/access total  %6.1f ns simulation  %6.1f ns program\n", label,
                static_cast<unsigned long long>(accesses), perAccess, simPerAccess, perAccess - simPerAccess);
}
}

int main()
{
    for (bool mode16 : {true, false}) {
        const char* org = mode16 ? "x16" : "x8";
        char label[64];
        std::snprintf(label, sizeof label, "93C86 %s read all", org);
        measure(label, mode16, [](Engine& e, const Geometry& g, std::vector<int32_t>& b) {
            return e.ReadAll(g.WordCount, g.AddressBits, g.WordBits, b.data());
        });
        std::snprintf(label, sizeof label, "93C86 %s compare all", org);
        measure(label, mode16, [](Engine& e, const Geometry& g, std::vector<int32_t>& b) {
            return e.CompareAll(g.WordCount, g.AddressBits, g.WordBits, b.data());
        });
        std::snprintf(label, sizeof label, "93C86 %s write all", org);
        measure(label, mode16, [](Engine& e, const Geometry& g, std::vector<int32_t>& b) {
            return e.WriteAll(g.AddressBits, g.WordBits, b.data(), g.WordCount);
        });
    }
    return 0;
}
