// A whole 93C86 write (16-bit organisation, every word changed) against the
// simulated programmer as velkor-cli builds it from the environment: without
// an image, over an existing image file (VELKOR_SIM_IMAGE), and with the
// image created by the write. Wall-clock time, best of several rounds, and
// the ratio to the write without an image. Exits 1 when a write with the
// image takes more than 1.5 times as long as without.
// Usage: bench_simimage [folder for the image, default a new one in /tmp]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>
#include "app/Composition.h"
#include "microwire/Engine.h"
#include "microwire/MemoryTypes.h"
#include "sim/SimProgrammer.h"

namespace {
constexpr int kType = 5; // 93C86
constexpr int kRounds = 15;

enum class Image { None, Existing, Created };

// Seconds for one whole write, or a negative figure when it failed.
double writeOnce(Image image, const std::string& path)
{
    const MemoryTypeInfo& info = kMemoryTypes[kType];
    if (image != Image::None) {
        ::unlink(path.c_str());
        if (image == Image::Existing) {
            FILE* f = std::fopen(path.c_str(), "wb");
            const std::vector<uint8_t> blank(static_cast<size_t>(info.words8), 0xFF);
            if (!f || std::fwrite(blank.data(), 1, blank.size(), f) != blank.size() || std::fclose(f) != 0)
                return -1;
        }
    }
    std::vector<int32_t> words(static_cast<size_t>(info.words16));
    for (size_t i = 0; i < words.size(); ++i)
        words[i] = static_cast<int32_t>((i * 2654435761u) & 0xFFFF);

    const auto t0 = std::chrono::steady_clock::now();
    std::string error;
    std::unique_ptr<SimProgrammer> sim = createSimFromEnvironment("93C86",
                                                                  image == Image::None ? nullptr : path.c_str(), error);
    if (!sim) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return -1;
    }
    Port port(*sim);
    Engine engine(port);
    if (!port.DetectPort(0x378) || !port.PowerOn()
        || engine.SendInstruction(instruction::EWEN, info.addressBits16, 0, true) != 0
        || engine.WriteAll(info.addressBits16, 16, words.data(), info.words16) != 0)
        return -1;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return simulatedImageSaveFailed() ? -1 : seconds;
}
}

int main(int argc, char** argv)
{
    std::string folder;
    if (argc > 1) {
        folder = argv[1];
    } else {
        char name[] = "/tmp/bench_simimage.XXXXXX";
        if (!::mkdtemp(name))
            return 2;
        folder = name;
    }
    const std::string path = folder + "/memory.img";
    // The three kinds in turn, round after round, so that whatever else the
    // machine does weighs on each alike; the best round of each counts.
    double none = 1e9, existing = 1e9, created = 1e9;
    for (int round = 0; round < kRounds; ++round) {
        const double n = writeOnce(Image::None, path);
        const double e = writeOnce(Image::Existing, path);
        const double c = writeOnce(Image::Created, path);
        if (n < 0 || e < 0 || c < 0) {
            none = -1;
            break;
        }
        none = std::min(none, n);
        existing = std::min(existing, e);
        created = std::min(created, c);
    }
    ::unlink(path.c_str());
    if (argc <= 1)
        ::rmdir(folder.c_str());
    if (none <= 0) {
        std::fprintf(stderr, "bench_simimage: a write failed\n");
        return 2;
    }
    std::printf("93C86 whole write, 1024 words, best of %d\n", kRounds);
    std::printf("  without image           %8.2f ms\n", none * 1e3);
    std::printf("  over an existing image  %8.2f ms  ratio %.2f\n", existing * 1e3, existing / none);
    std::printf("  image created           %8.2f ms  ratio %.2f\n", created * 1e3, created / none);
    const bool ok = existing / none <= 1.5 && created / none <= 1.5;
    std::printf("ratios %.2f and %.2f (at most 1.5): %s\n", existing / none, created / none, ok ? "ok" : "TOO SLOW");
    return ok ? 0 : 1;
}
