#pragma once
#include <string>

// The result codes of the Microwire operations, the sentence each failure
// shows, and the two outputs a command reports through.

// The status line Etat: every command outcome replaces its whole text.
class StatusLine {
public:
    virtual ~StatusLine() = default;
    virtual void setStatus(const std::string& text) = 0;
    virtual std::string status() const = 0;
};

// The progress bar PB, laid over the status line during a whole-memory write.
class ProgressBar {
public:
    virtual ~ProgressBar() = default;
    virtual void showProgress() = 0;
    // Must be visible at once: no event loop runs during the write.
    virtual void setProgress(int position) = 0;
    virtual void hideProgress() = 0;
};

namespace result {
constexpr int NoPort = -1;
constexpr int NoSupply = -2;
constexpr int NoDummyZero = -3;
constexpr int Timeout = -4;
constexpr int DoLow = -5;
constexpr int OutOfRange = -6;
}

// The French sentence of a failure code.
std::string resultMessage(int code);
void ShowResult(StatusLine& status, int code);

// "$" is not included: upper-case hex, zero-padded to `digits`.
std::string hex(unsigned value, int digits);
// 0..15 for "0"-"9", "A"-"F", "a"-"f"; -1 for anything else.
int hexDigitValue(unsigned char c);
