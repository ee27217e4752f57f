#pragma once
#include <string>

// Runs the program and the bare Qt window alternately on the X display named
// by DISPLAY and prints, for each, the median time from launch to its window
// mapped and the median resident memory once it has settled; then the ratios.
// Each child gets VELKOR_SIM and a fresh configuration folder, so the user's
// settings are neither read nor written. Returns 0, or 1 if a run failed.
int runSideBySide(const std::string& program, const std::string& bare, int runs);
