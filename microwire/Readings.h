#pragma once
#include <vector>
#include "microwire/Engine.h"

// A loose clip flips a bit here and there: a word is read several times, and
// again while the readings disagree with no value holding a majority.

// The most readings of one word before it is taken as unstable.
constexpr int kMaxWordReadings = 15;

// The value read more than half the time in `seen`, or -1.
int majorityReading(const std::vector<int>& seen);

// Whether the readings in `seen` are not all the same.
bool readingsDiffer(const std::vector<int>& seen);

// Reads `address` until `seen` holds at least `passes` readings, and more
// while they differ with no majority, up to kMaxWordReadings; appends every
// reading. 0, or the failure code of the read that failed (not appended).
int readUntilSettled(Engine& engine, int address, int addressBits, int wordBits, int passes, std::vector<int>& seen);
