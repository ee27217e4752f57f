#pragma once
#include <cstdint>
#include <string>
#include <vector>
#include "commands/Programmer.h"
#include "microwire/Readings.h"

// Reads that know when they are unsure: a loose clip returns random bits,
// and a dump taken through one must not pass for a good one.
namespace commands {

constexpr int kMaxPasses = 9;

struct UnstableWord {
    int address;
    std::vector<int> seen; // every value read there, in the order read
};

struct CarefulRead {
    int code = 0;                       // 0, or the failure that stopped the read
    std::vector<UnstableWord> unstable; // the words the reads did not agree on, by address
};

// Reads the whole memory `passes` times (1 to kMaxPasses) into `words`. A
// word the passes disagree on is read again until one value holds a majority
// of its readings, or it has been read kMaxReadings times; the value read
// most often is kept. One pass is exactly one ReadAll.
CarefulRead readCarefully(Programmer& p, int passes, int32_t* words);

constexpr int kMaxReadings = kMaxWordReadings;

struct CarefulWord {
    int code = 0;          // 0, or the failure that stopped the read
    int value = 0;         // the value read most often
    bool unstable = false; // the readings disagreed
    UnstableWord readings; // every value read, in the order read
};

// One word read `passes` times (1 to kMaxPasses), and again while the
// readings disagree with no majority, as readCarefully reads each word.
CarefulWord readWordCarefully(Programmer& p, int address, int passes);

// "$005 : lu $1234, $1236, $1234"
std::string unstableLine(const UnstableWord& word, bool mode16);
}

namespace messages {
// "Lecture instable : 3 mots ont varié d'une lecture à l'autre (mauvais contact ?)."
std::string unstableRead(int words);
}
