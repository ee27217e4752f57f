#include "cli/SignalGuard.h"

namespace {
volatile std::sig_atomic_t caughtSignal = 0;
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void noteSignal(int signal)
{
    caughtSignal = signal;
}
}

SignalGuard::SignalGuard()
{
    struct sigaction action = {};
    action.sa_handler = noteSignal;
    sigemptyset(&action.sa_mask);
    // Restarted system calls: a wait on the port is never cut short.
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < 3; ++i)
        sigaction(kSignals[i], &action, &previous_[i]);
    // A reader that went away (read-word | head -c0) must not kill the
    // program with the supply on: the write fails instead, and says so.
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
    installed_ = true;
}

SignalGuard::~SignalGuard()
{
    release();
}

void SignalGuard::release()
{
    if (!installed_)
        return;
    for (int i = 0; i < 3; ++i)
        sigaction(kSignals[i], &previous_[i], nullptr);
    installed_ = false;
}

int SignalGuard::caught()
{
    return caughtSignal;
}

const volatile std::sig_atomic_t* SignalGuard::flag()
{
    return &caughtSignal;
}

const char* SignalGuard::name(int signal)
{
    switch (signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return "?";
    }
}
