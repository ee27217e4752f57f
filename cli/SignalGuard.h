#pragma once
#include <csignal>

// SIGINT, SIGTERM and SIGHUP while velkor-cli holds the programmer: the
// handler only notes the signal, so that the transaction under way ends
// cleanly; the whole-memory loops stop at the next word (Engine's stop
// flag), the memory is locked again, the programmer powered off and the port
// given back before the program exits with 128 + the signal's number.
// SIGPIPE is ignored from then on: a write to a reader that went away fails
// and is reported (statuses 73, 74) instead of killing the program with the
// supply on, or with the loss unsaid.
// Before and after that span the signals keep their usual effect, so that a
// blocked input or output (a FIFO nobody serves) can still be interrupted.
class SignalGuard {
public:
    SignalGuard();
    ~SignalGuard();
    SignalGuard(const SignalGuard&) = delete;
    SignalGuard& operator=(const SignalGuard&) = delete;

    // Gives the signals their previous dispositions back now.
    void release();

    // The signal caught, 0 while none was.
    static int caught();
    static const volatile std::sig_atomic_t* flag();
    // "SIGINT", "SIGTERM", "SIGHUP".
    static const char* name(int signal);

private:
    bool installed_ = false;
    struct sigaction previous_[3];
};
