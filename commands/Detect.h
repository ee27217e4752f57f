#pragma once
#include <string>
#include "commands/Programmer.h"
#include "microwire/Detect.h"

namespace messages {
// The sentence of a finished detection (code 0); type names as "93C46".
std::string detected(const Detection& d);
}

namespace commands {
struct DetectOutcome {
    Detection detection;
    std::string sentence; // for the status line or the terminal, failures included
};

// Detects the memory over the selected port and supply; writes nothing to
// the memory, the buffer or the geometry, and leaves ORG at the level of the
// chosen organisation.
DetectOutcome detectMemory(Programmer& p);
}
