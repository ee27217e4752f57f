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
    std::string sentence;  // for the status line or the terminal, failures included
    bool unsure = false;   // the detections disagreed: a loose contact
    int unstableWords = 0; // the most words whose readings disagreed in one detection
};

// Detects the memory over the selected port and supply; writes nothing to
// the memory, the buffer or the geometry, and leaves ORG at the level of the
// chosen organisation. With more than one pass, the detection is run that
// many times (at most kMaxPasses of CarefulRead.h); when they disagree it is
// run again until one result holds a majority, and the outcome is unsure.
// Each word the detection compares is read `passes` times too.
DetectOutcome detectMemory(Programmer& p, int passes = 1);
}

namespace messages {
// Why an unsure detection is unsure; `named`: a memory was named all the same.
std::string unsureDetection(bool named);
}
