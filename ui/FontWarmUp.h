#pragma once
#include <thread>

// Fontconfig reads its configuration files the first time a text is measured,
// which would be while the main window is built. Started before the
// application object, it reads them on a thread of its own while Qt connects
// to the display: that time leaves the start-up on any machine with more than
// one core. Nothing is done where Qt does not use fontconfig.
class FontConfigWarmUp {
public:
    FontConfigWarmUp();
    ~FontConfigWarmUp();
    FontConfigWarmUp(const FontConfigWarmUp&) = delete;
    FontConfigWarmUp& operator=(const FontConfigWarmUp&) = delete;

    // Waits for the configuration to be read (fontconfig is thread-safe, so
    // Qt may meanwhile start on it too).
    void join();

private:
    std::thread thread_;
};
