// Loading and saving a full-size buffer file through the real file path
// (QFile to read, QSaveFile with its temporary file and rename to write).
// Exits non-zero when the median of any case is 5 ms or more per operation.
#include <benchmark/benchmark.h>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <unistd.h>
#include <string>
#include <vector>
#include "buffer/Buffer.h"
#include "files/FileCommands.h"

namespace {
constexpr double kLimitUs = 5000.0;

QTemporaryDir& scratch()
{
    static QTemporaryDir dir;
    return dir;
}

BufferArray sample()
{
    BufferArray b;
    for (int i = 0; i < kBufferSize; ++i)
        b[i] = static_cast<int32_t>((i * 2654435761u) >> 9) & 0xFFFF;
    return b;
}

// The largest memory, 93C86: 1024 words of 16 bits, 2048 bytes.
constexpr int kWords = 1024;

QString fileName(const char* verb, int fileType)
{
    static const char* const extensions[] = {".BIN", ".TXT", ".hex", ".s19"};
    return scratch().filePath(QString::fromLatin1(verb) + extensions[fileType]);
}

// What a full load takes: bytes, digits for hex text.
int fullLoad(int fileType)
{
    return fileType == files::kHexTextFile ? 4096 : 2048;
}

void save(benchmark::State& state, int fileType)
{
    const BufferArray b = sample();
    const QString path = fileName("save", fileType);
    for (auto _ : state) {
        if (!files::saveBufferFile(path, b.data(), kWords, true, fileType))
            state.SkipWithError("save failed");
    }
}

void load(benchmark::State& state, int fileType)
{
    const BufferArray b = sample();
    const QString path = fileName("load", fileType);
    if (!files::saveBufferFile(path, b.data(), kWords, true, fileType)) {
        state.SkipWithError("could not prepare the file");
        return;
    }
    BufferArray into;
    into.fill(0);
    for (auto _ : state) {
        const int n = files::loadRegularFile(path, into.data(), true, fileType, 2 * kWords).taken;
        if (n != fullLoad(fileType))
            state.SkipWithError("load failed");
        benchmark::DoNotOptimize(into.data());
    }
}

// Every case, in the order they run.
struct Case {
    const char* name;
    void (*run)(benchmark::State&, int);
    int fileType;
};
const Case kCases[] = {
    {"BM_SaveBinary", save, files::kBinaryFile},     {"BM_SaveText", save, files::kHexTextFile},
    {"BM_LoadBinary", load, files::kBinaryFile},     {"BM_LoadText", load, files::kHexTextFile},
    {"BM_SaveIntelHex", save, files::kIntelHexFile}, {"BM_SaveSRecord", save, files::kSRecordFile},
    {"BM_LoadIntelHex", load, files::kIntelHexFile}, {"BM_LoadSRecord", load, files::kSRecordFile},
};

// Prints as usual and remembers the cases whose median is over the limit.
class LimitReporter : public benchmark::ConsoleReporter {
public:
    LimitReporter() : ConsoleReporter(isatty(fileno(stdout)) ? OO_Defaults : OO_Tabular) {}

    std::vector<std::string> tooSlow;
    bool failed = false;

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.error_occurred) {
                failed = true;
                continue;
            }
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median")
                continue;
            const double us = r.GetAdjustedRealTime() * benchmark::GetTimeUnitMultiplier(benchmark::kMicrosecond)
                              / benchmark::GetTimeUnitMultiplier(r.time_unit);
            if (us >= kLimitUs)
                tooSlow.push_back(r.benchmark_name());
        }
    }
};
}

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    if (!scratch().isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    // A save ends with an fsync, whose time follows whatever else the disk is
    // doing: the limit is checked on the median of several repetitions.
    for (const Case& c : kCases)
        benchmark::RegisterBenchmark(c.name, c.run, c.fileType)
            ->Unit(benchmark::kMicrosecond)
            ->Repetitions(5)
            ->ReportAggregatesOnly(true);
    LimitReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    for (const std::string& name : reporter.tooSlow)
        std::fprintf(stderr, "%s: 5 ms or more per operation\n", name.c_str());
    return reporter.failed || !reporter.tooSlow.empty() ? 1 : 0;
}
