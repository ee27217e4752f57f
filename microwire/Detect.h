#pragma once
#include <vector>
#include "microwire/Engine.h"

// Which memory sits in the socket, found from how it answers READ alone.
struct Detection {
    // The memory's ORG pin as the answers show it: following the ORG line,
    // or tied on the board (to which level, when the candidates agree on it).
    enum class Org { Follows, High, Low, Tied };

    struct Candidate {
        int type;    // index in kMemoryTypes
        bool mode16; // the organisation it answers in; always 16 when ORG follows the line
    };

    int code = 0;      // 0, or the failure that stopped detection
    int widthHigh = 0; // address bits counted with ORG high, and with ORG low
    int widthLow = 0;
    Org org = Org::Follows;
    std::vector<Candidate> candidates; // in table order
    bool contentUndecided = false;     // several remain: the content could not separate them
    int unstableWords = 0;             // words whose readings disagreed (a loose contact)
};

// Never writes, erases or unlocks: two width probes, then a few READs when
// types of the same width must be told apart by where their content repeats.
// Each word compared is read `passes` times, and again while the readings
// disagree with no majority; the value read most is compared.
Detection DetectMemory(Engine& engine, int passes = 1);
