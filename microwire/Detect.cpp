#include "microwire/Detect.h"
#include <algorithm>
#include <map>
#include "microwire/MemoryTypes.h"
#include "microwire/Readings.h"

namespace {

struct Hypothesis {
    int type;
    bool mode16;
    int words;
};

// Reads each address `passes` times, more while they disagree and no value
// holds a majority; remembers the first failure and the words that varied.
// A loose clip flips a bit here and there: one wrong reading would make the
// content look as if it did not repeat, and name a bigger memory.
class Sampler {
public:
    Sampler(Engine& engine, int addressBits, int wordBits, int passes)
        : engine_(engine), addressBits_(addressBits), wordBits_(wordBits), passes_(std::max(1, passes))
    {
    }

    int failure() const { return failure_; }
    int unstable() const { return unstable_; }

    // Whether the content at distance `distance` repeats what the first
    // words hold, over a handful of words spread below `span` / 2.
    bool repeatsAt(int distance, int span)
    {
        const int samples = std::min(8, span / 2);
        const int step = std::max(1, span / 16);
        for (int k = 0; k < samples && failure_ == 0; ++k)
            if (word(k * step) != word(k * step + distance))
                return false;
        return failure_ == 0;
    }

private:
    int word(int address)
    {
        const auto known = words_.find(address);
        if (known != words_.end())
            return known->second;
        std::vector<int> seen;
        const int failed = readUntilSettled(engine_, address, addressBits_, wordBits_, passes_, seen);
        if (failed < 0) {
            if (failure_ == 0)
                failure_ = failed;
            words_[address] = failed;
            return failed;
        }
        unstable_ += readingsDiffer(seen) ? 1 : 0;
        const int held = majorityReading(seen);
        words_[address] = held >= 0 ? held : seen.front();
        return words_[address];
    }

    Engine& engine_;
    int addressBits_;
    int wordBits_;
    int passes_;
    int failure_ = 0;
    int unstable_ = 0;
    std::map<int, int> words_;
};

} // namespace

Detection DetectMemory(Engine& engine, int passes)
{
    Detection d;
    const int high = engine.ProbeAddressWidth(true);
    if (high < 0) {
        d.code = high;
        return d;
    }
    const int low = engine.ProbeAddressWidth(false);
    if (low < 0) {
        d.code = low;
        return d;
    }
    d.widthHigh = high;
    d.widthLow = low;

    // Every type takes one address bit more in 8-bit words; a memory that
    // answers alike at both ORG levels has its ORG pin tied on the board, and
    // its width may belong to either organisation.
    const bool tied = high == low;
    std::vector<Hypothesis> hypotheses;
    for (int t = 0; t < kMemoryTypeCount; ++t) {
        const MemoryTypeInfo& row = kMemoryTypes[t];
        if (!tied) {
            if (row.addressBits16 == high && row.addressBits8 == low)
                hypotheses.push_back({t, true, row.words16});
            continue;
        }
        if (row.addressBits16 == high)
            hypotheses.push_back({t, true, row.words16});
        if (row.addressBits8 == high)
            hypotheses.push_back({t, false, row.words8});
    }
    if (hypotheses.empty()) {
        // Something answered, but with no width a known memory has.
        d.code = result::NoDummyZero;
        return d;
    }

    std::vector<Hypothesis> named = hypotheses;
    if (hypotheses.size() > 1) {
        // A type whose address field has unused top bits repeats its content
        // every `words` words; the smallest size the content repeats at is the
        // chip's, unless the content repeats at half of it too (blank or
        // patterned), and then it cannot tell.
        const bool all16 = std::all_of(hypotheses.begin(), hypotheses.end(),
                                       [](const Hypothesis& h) { return h.mode16; });
        // Reading 8 bits fits both organisations when they are mixed.
        Sampler sampler(engine, high, all16 ? 16 : 8, passes);
        int smallest = hypotheses.front().words;
        for (const Hypothesis& h : hypotheses)
            smallest = std::min(smallest, h.words);
        std::vector<Hypothesis> consistent;
        for (const Hypothesis& h : hypotheses)
            if (h.words == (1 << high) || sampler.repeatsAt(h.words, smallest))
                consistent.push_back(h);
        if (sampler.failure() != 0) {
            d.code = sampler.failure();
            return d;
        }
        int size = consistent.empty() ? 0 : consistent.front().words;
        for (const Hypothesis& h : consistent)
            size = std::min(size, h.words);
        named.clear();
        if (consistent.size() > 1 && sampler.repeatsAt(size / 2, smallest)) {
            named = consistent;
        } else {
            for (const Hypothesis& h : consistent)
                if (h.words == size)
                    named.push_back(h);
        }
        if (sampler.failure() != 0) {
            d.code = sampler.failure();
            return d;
        }
        d.unstableWords = sampler.unstable();
        if (named.empty()) {
            d.code = result::NoDummyZero;
            return d;
        }
    }

    for (const Hypothesis& h : named)
        d.candidates.push_back({h.type, h.mode16});
    d.contentUndecided = d.candidates.size() > 1;
    if (tied) {
        const bool all16 = std::all_of(named.begin(), named.end(), [](const Hypothesis& h) { return h.mode16; });
        const bool all8 = std::none_of(named.begin(), named.end(), [](const Hypothesis& h) { return h.mode16; });
        d.org = all16 ? Detection::Org::High : all8 ? Detection::Org::Low : Detection::Org::Tied;
    }
    return d;
}
