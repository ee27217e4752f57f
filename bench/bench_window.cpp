// The window's cost around the engine, and its start-up.
//
// 0. With --side-by-side [runs] [program]: the program and a bare Qt window of the same
//    size, launched alternately on the X display (Xvfb), compared on start-up
//    time and resident memory; nothing else runs. Targets: ratios of the
//    medians at most 1.2 (start-up) and 1.25 (resident memory).
// 1. Start-up: time from main() to the main window shown (offscreen), and the
//    resident memory then (VmRSS). Targets: under 300 ms, under 80 MB.
// 2. A whole-memory read and write of a 93C86 in 8-bit words against the
//    simulation, through the window's handlers and through the bare engine
//    calls, alternated; the counter overhead_% is the window's share. Target:
//    under 5 %. The read's 100 ms pause is a deliberate cue, not work: it is
//    left out.
#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>
#include <benchmark/benchmark.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include "SideBySide.h"
#include "commands/MemoryCommands.h"
#include "commands/PortCommands.h"
#include "sim/SimProgrammer.h"
#include <QComboBox>
#include "ui/Controls.h"
#include "ui/Form1.h"

namespace {
const auto mainStart = std::chrono::steady_clock::now();

long rssKb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

// The window without its 100 ms pause.
class Form : public TForm1 {
public:
    using TForm1::TForm1;
    void pauseMs(int) override {}
};

// A powered, unlocked 93C86 at LPT1, 8-bit organisation.
struct Session {
    Programmer p{std::make_unique<SimProgrammer>(5)};
    Form form{p};
    Session()
    {
        form.CBtype->setCurrentIndex(5);
        form.CBtypeChange();
        form.RGmode->setItemIndex(0);
        form.RGmodeClick();
        form.RGport->setItemIndex(0);
        form.RGportClick();
        portcommands::BoutonAlimONClick(form.programmer(), form);
        commands::BoutonEWENClick(form.programmer(), form);
        form.show();
        QApplication::processEvents();
        for (int i = 0; i < kBufferSize; ++i)
            p.buf.Buffer[i] = (i * 37) & 0xFF;
    }
    void check(const char* expected, benchmark::State& state)
    {
        if (form.status() != expected)
            state.SkipWithError(form.status().c_str());
    }
};

using Clock = std::chrono::steady_clock;

double ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// Alternates the window's handler and the bare engine call, so that both see
// the same machine state, and reports both times and the window's overhead.
void compare(benchmark::State& state, const std::function<void(Session&)>& window,
             const std::function<int(Session&)>& engine, const char* expected)
{
    Session s;
    double windowMs = 0;
    double engineMs = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        window(s);
        auto t1 = Clock::now();
        const int r = engine(s);
        auto t2 = Clock::now();
        if (r != 0)
            state.SkipWithError("engine call failed");
        windowMs += ms(t1 - t0);
        engineMs += ms(t2 - t1);
    }
    s.check(expected, state);
    const double n = static_cast<double>(state.iterations());
    state.counters["window_ms"] = windowMs / n;
    state.counters["engine_ms"] = engineMs / n;
    state.counters["overhead_%"] = 100.0 * (windowMs - engineMs) / engineMs;
}

void BM_ReadAll(benchmark::State& state)
{
    compare(
        state, [](Session& s) { s.form.BoutonLireToutClick(); },
        [](Session& s) {
            return s.p.engine.ReadAll(s.p.geo.WordCount, s.p.geo.AddressBits, s.p.geo.WordBits, s.p.buf.Buffer.data());
        },
        "Lecture terminée.");
}

void BM_WriteAll(benchmark::State& state)
{
    compare(
        state, [](Session& s) { commands::BoutonEcrireToutClick(s.form.programmer(), s.form); },
        [](Session& s) {
            // The bare loop: no progress bar.
            s.p.engine.setProgressBar(nullptr);
            const int r = s.p.engine.WriteAll(s.p.geo.AddressBits, s.p.geo.WordBits, s.p.buf.Buffer.data(),
                                              s.p.geo.WordCount);
            s.p.engine.setProgressBar(&s.form);
            return r;
        },
        "Toute la mémoire a été programmée.");
}
}

BENCHMARK(BM_ReadAll)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteAll)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    if (argc > 1 && std::string(argv[1]) == "--side-by-side") {
        // The program sits at the top of the build tree, the bare window beside this one.
        const std::filesystem::path here = std::filesystem::read_symlink("/proc/self/exe").parent_path();
        const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 11;
        // Another build of the program may be named, to compare two versions against the same yardstick.
        const std::string program = argc > 3 ? argv[3] : (here.parent_path() / "velkor").string();
        return runSideBySide(program, (here / "bare_window").string(), runs);
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    {
        // Start-up as the program does it: application, backend, window shown.
        QApplication app(argc, argv);
        // Start from the defaults, whatever the user has stored.
        QTemporaryDir settingsDir;
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
        {
            Programmer p(std::make_unique<SimProgrammer>(1));
            TForm1 form(p);
            form.show();
            if (!QTest::qWaitForWindowExposed(&form))
                std::fprintf(stderr, "window not exposed\n");
            QApplication::processEvents();
            const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - mainStart)
                                  .count();
            std::printf("start-up: main window shown after %.1f ms (target < 300 ms)\n", ms);
            std::printf("resident memory: %.1f MB (target < 80 MB)\n", rssKb() / 1024.0);
            std::fflush(stdout);
        }
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }
    return 0;
}
