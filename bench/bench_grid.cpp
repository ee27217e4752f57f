#include <QSettings>
#include <QTemporaryDir>
// RefreshGrid of all 2048 cells: the model's refresh alone, and the refresh
// followed by a forced repaint of the grid as the window shows it (offscreen).
// Target: well under 2 ms.
#include <QApplication>
#include <benchmark/benchmark.h>
#include "sim/SimProgrammer.h"
#include <QComboBox>
#include "ui/Controls.h"
#include "ui/Form1.h"
#include "ui/GridView.h"

namespace {
struct Window {
    Programmer p{std::make_unique<SimProgrammer>(5)};
    TForm1 form{p};
    explicit Window(bool mode16)
    {
        form.CBtype->setCurrentIndex(5);
        form.CBtypeChange();
        if (!mode16) {
            form.RGmode->setItemIndex(0);
            form.RGmodeClick();
        }
        form.show();
        QApplication::processEvents();
    }
};

void changeBuffer(Programmer& p, int round)
{
    for (int i = 0; i < kBufferSize; ++i)
        p.buf.Buffer[i] = (i + round) & (p.geo.Mode16 ? 0xFFFF : 0xFF);
}

void BM_ModelRefresh(benchmark::State& state)
{
    Window w(state.range(0) == 16);
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        changeBuffer(w.p, ++round);
        state.ResumeTiming();
        w.form.refreshGrid();
    }
}

void BM_RefreshAndRepaint(benchmark::State& state)
{
    Window w(state.range(0) == 16);
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        changeBuffer(w.p, ++round);
        state.ResumeTiming();
        w.form.refreshGrid();
        w.form.SGB->viewport()->repaint();
    }
}
}

BENCHMARK(BM_ModelRefresh)->Arg(16)->Arg(8)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RefreshAndRepaint)->Arg(16)->Arg(8)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Start from the defaults, whatever the user has stored.
    QTemporaryDir settingsDir;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
