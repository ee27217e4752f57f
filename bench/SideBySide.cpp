#include "SideBySide.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;

// Long enough for the first paint and the idle timers that follow it.
constexpr int kSettleMs = 1500;
constexpr int kMapTimeoutMs = 15000;

struct Sample {
    double startMs = 0;
    long rssKb = 0;
    // Resident kB by what is mapped: a library's or file's name, [heap], [anon]...
    std::map<std::string, long> residentBy;
};

std::map<std::string, long> residentByMapping(pid_t pid)
{
    std::map<std::string, long> by;
    std::ifstream smaps("/proc/" + std::to_string(pid) + "/smaps");
    std::string line;
    std::string current = "[anon]";
    while (std::getline(smaps, line)) {
        std::istringstream words(line);
        std::string first;
        words >> first;
        if (first == "Rss:") {
            long kb = 0;
            words >> kb;
            by[current] += kb;
        } else if (first.find('-') != std::string::npos && first.back() != ':') {
            // A mapping's header: range, rights, offset, device, inode, then its name if any.
            std::string field, name;
            for (int i = 0; i < 4 && words >> field; ++i) {
            }
            std::getline(words >> std::ws, name);
            current = name.empty() ? "[anon]" : std::filesystem::path(name).filename().string();
            if (current.empty())
                current = name;
        }
    }
    return by;
}

long rssKbOf(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

long windowPid(Display* display, Window window, Atom netWmPid)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    long pid = -1;
    if (XGetWindowProperty(display, window, netWmPid, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data)
            == Success
        && data && format == 32 && count == 1)
        pid = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
    if (data)
        XFree(data);
    return pid;
}

// Waits for `ms`, or until a top-level window of `pid` is mapped when
// `untilMapped` is set; drains the X events meanwhile. False when the time ran out.
bool waitFor(Display* display, pid_t pid, bool untilMapped, int ms)
{
    const Atom netWmPid = XInternAtom(display, "_NET_WM_PID", False);
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (untilMapped && event.type == MapNotify && windowPid(display, event.xmap.window, netWmPid) == pid)
                return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0)
            return !untilMapped;
        pollfd fd{ConnectionNumber(display), POLLIN, 0};
        poll(&fd, 1, static_cast<int>(std::min<long long>(left, 50)));
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return false;
    }
}

void stop(pid_t pid)
{
    kill(pid, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        usleep(50000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

bool runOnce(Display* display, const std::string& path, Sample& out)
{
    char dirTemplate[] = "/tmp/velkor-footprint-XXXXXX";
    const char* configDir = mkdtemp(dirTemplate);
    if (!configDir)
        return false;
    XSync(display, True);
    const auto t0 = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("XDG_CONFIG_HOME", configDir, 1);
        setenv("VELKOR_SIM", "93C46", 0);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execl(path.c_str(), path.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    bool ok = pid > 0 && waitFor(display, pid, true, kMapTimeoutMs);
    if (ok) {
        out.startMs = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        ok = waitFor(display, pid, false, kSettleMs);
        out.rssKb = rssKbOf(pid);
        out.residentBy = residentByMapping(pid);
        ok = ok && out.rssKb > 0;
    }
    if (pid > 0)
        stop(pid);
    std::error_code ignored;
    std::filesystem::remove_all(configDir, ignored);
    return ok;
}

template <typename T>
double median(std::vector<T> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}
}

int runSideBySide(const std::string& program, const std::string& bare, int runs)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "no X display: run under Xvfb (bench/side_by_side.sh)\n");
        return 1;
    }
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);

    std::vector<double> startMs[2];
    std::vector<double> rssMb[2];
    std::map<std::string, std::vector<double>> residentBy[2];
    const std::string paths[2] = {bare, program};
    for (int run = 0; run < runs; ++run) {
        // Alternate which one goes first, so neither always finds the caches warm.
        for (int k = 0; k < 2; ++k) {
            const int which = run % 2 ? 1 - k : k;
            Sample s;
            if (!runOnce(display, paths[which], s)) {
                std::fprintf(stderr, "%s: no window, or it did not last\n", paths[which].c_str());
                XCloseDisplay(display);
                return 1;
            }
            startMs[which].push_back(s.startMs);
            rssMb[which].push_back(s.rssKb / 1024.0);
            for (const auto& [name, kb] : s.residentBy)
                residentBy[which][name].push_back(static_cast<double>(kb));
            std::printf("run %2d  %-12s start-up %7.1f ms  resident %6.1f MB\n", run + 1, which ? "window" : "bare Qt",
                        s.startMs, s.rssKb / 1024.0);
        }
    }
    XCloseDisplay(display);

    const double bareStart = median(startMs[0]), bareRss = median(rssMb[0]);
    const double start = median(startMs[1]), rss = median(rssMb[1]);
    std::printf("\nmedians of %d alternating runs (%s against %s)\n", runs, program.c_str(), bare.c_str());
    std::printf("  bare Qt window  start-up %7.1f ms  resident %6.1f MB\n", bareStart, bareRss);
    std::printf("  the window      start-up %7.1f ms  resident %6.1f MB\n", start, rss);
    std::printf("  ratio           start-up %7.3f (target <= 1.20)  resident %6.3f (target <= 1.25)\n",
                start / bareStart, rss / bareRss);

    // Ratios of the runs side by side, whose median drifts less with the machine's load.
    std::vector<double> startRatios, rssRatios;
    for (size_t i = 0; i < startMs[0].size() && i < startMs[1].size(); ++i) {
        startRatios.push_back(startMs[1][i] / startMs[0][i]);
        rssRatios.push_back(rssMb[1][i] / rssMb[0][i]);
    }
    std::printf("  run by run      start-up %7.3f                   resident %6.3f  (medians of the %zu ratios)\n",
                median(startRatios), median(rssRatios), startRatios.size());

    // Where the extra resident memory is: medians by mapping, largest difference first.
    std::vector<std::pair<double, std::string>> extra;
    std::map<std::string, double> medianOf[2];
    for (int k = 0; k < 2; ++k)
        for (auto& [name, values] : residentBy[k]) {
            values.resize(static_cast<size_t>(runs), 0.0); // absent from a run: nothing resident
            medianOf[k][name] = median(values);
        }
    std::map<std::string, bool> names;
    for (int k = 0; k < 2; ++k)
        for (const auto& entry : medianOf[k])
            names[entry.first] = true;
    for (const auto& entry : names)
        extra.emplace_back(medianOf[1][entry.first] - medianOf[0][entry.first], entry.first);
    std::sort(extra.begin(), extra.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::printf(
        "\nresident kB by mapping, the window against the bare window (median runs, differences of 16 kB or more)\n");
    std::printf("  %8s %8s %8s  %s\n", "extra", "window", "bare", "mapping");
    for (const auto& [kb, name] : extra)
        if (kb >= 16 || kb <= -16)
            std::printf("  %8.0f %8.0f %8.0f  %s\n", kb, medianOf[1][name], medianOf[0][name], name.c_str());
    return 0;
}
