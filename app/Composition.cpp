#include "app/Composition.h"
#include <QByteArray>
#include <QFile>
#include <cstdio>
#include <cstdlib>
#include "files/FileCommands.h"
#include "sim/SimChips.h"
#include "port/Hardware.h"
#include "port/TraceAccess.h"
#include "sim/SimProgrammer.h"

namespace {
bool imageSaveFailed = false;

bool saveImage(const std::string& path, const std::vector<uint8_t>& bytes)
{
    const QByteArray data(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
    if (files::saveBytes(QFile::decodeName(path.c_str()), data))
        return true;
    if (!imageSaveFailed)
        std::fprintf(stderr, "Enregistrement de l'image de la mémoire simulée \"%s\" impossible !\n", path.c_str());
    imageSaveFailed = true;
    return false;
}

// VELKOR_SIM_STUCK_BYTE, a test aid: the simulated memory ignores writes to
// the word holding that byte. Decimal, below the memory's size.
bool applyStuckByte(SimProgrammer& sim, const char* value, std::string& error)
{
    if (!value || !*value || !sim.memory())
        return true;
    const std::string text = value;
    const long size = static_cast<long>(sim.memory()->bytes().size());
    long byte = 0;
    for (char c : text) {
        if (c < '0' || c > '9' || byte >= size) {
            byte = size;
            break;
        }
        byte = byte * 10 + (c - '0');
    }
    if (text.size() > 6 || byte >= size) {
        error = "VELKOR_SIM_STUCK_BYTE=\"" + text + "\" n'est pas une adresse d'octet de 0 à "
            + std::to_string(size - 1) + ".";
        return false;
    }
    sim.memory()->ignoredWriteByte = static_cast<int>(byte);
    return true;
}
}

std::unique_ptr<SimProgrammer> createSimFromEnvironment(const char* type, const char* image,
                                                        std::string& error)
{
    const std::string name = type ? type : "";
    int index = -1;
    if (name != "none" && name != "NONE") {
        index = simChipByName(name);
        if (index < 0) {
            error = "VELKOR_SIM=\"" + name + "\" n'est pas un type de mémoire connu. Valeurs acceptées : "
                + simChipNames() + ", none.";
            return nullptr;
        }
    }
    auto sim = std::make_unique<SimProgrammer>(index);
    if (image && *image && !sim->attachImage(image, saveImage, error))
        return nullptr;
    return sim;
}

bool simulatedImageSaveFailed()
{
    return imageSaveFailed;
}

std::unique_ptr<RawAccess> createBackend(std::string& error)
{
    std::unique_ptr<RawAccess> backend;
    TraceAccess::Clock clock = TraceAccess::realTimeUs;
    const char* sim = std::getenv("VELKOR_SIM");
    if (sim && *sim) {
        auto simulated = createSimFromEnvironment(sim, std::getenv("VELKOR_SIM_IMAGE"), error);
        if (!simulated || !applyStuckByte(*simulated, std::getenv("VELKOR_SIM_STUCK_BYTE"), error))
            return nullptr;
        // The simulation's trace runs on its virtual clock.
        const SimProgrammer* s = simulated.get();
        clock = [s] { return s->now(); };
        backend = std::move(simulated);
    } else {
        backend = createHardwareBackend();
    }
    const char* trace = std::getenv("VELKOR_TRACE");
    if (trace && *trace)
        return TraceAccess::create(std::move(backend), trace, std::move(clock), error);
    return backend;
}

std::unique_ptr<Programmer> createProgrammer(std::string& error)
{
    std::unique_ptr<RawAccess> backend = createBackend(error);
    if (!backend)
        return nullptr;
    return std::make_unique<Programmer>(std::move(backend));
}
