#include "microwire/Readings.h"
#include <algorithm>
#include <map>

int majorityReading(const std::vector<int>& seen)
{
    std::map<int, int> counts;
    for (int v : seen)
        if (2 * ++counts[v] > static_cast<int>(seen.size()))
            return v;
    return -1;
}

bool readingsDiffer(const std::vector<int>& seen)
{
    return std::any_of(seen.begin(), seen.end(), [&](int v) { return v != seen.front(); });
}

int readUntilSettled(Engine& engine, int address, int addressBits, int wordBits, int passes, std::vector<int>& seen)
{
    while (static_cast<int>(seen.size()) < passes
           || (readingsDiffer(seen) && majorityReading(seen) < 0 && static_cast<int>(seen.size()) < kMaxWordReadings)) {
        const int value = engine.ReadWord(address, addressBits, wordBits);
        if (value < 0)
            return value;
        seen.push_back(value);
    }
    return 0;
}
