#include "commands/Detect.h"
#include <algorithm>
#include "commands/CarefulRead.h"
#include "microwire/MemoryTypes.h"
#include "microwire/Results.h"

namespace messages {

namespace {
std::string orgLevel(bool mode16)
{
    return mode16 ? "forcée à 1 (16 bits)" : "forcée à 0 (8 bits)";
}
}

std::string detected(const Detection& d)
{
    std::string names;
    const size_t n = d.candidates.size();
    for (size_t i = 0; i < n; ++i) {
        if (i > 0)
            names += i + 1 == n ? " ou " : ", ";
        names += kMemoryTypes[d.candidates[i].type].name;
        if (d.org == Detection::Org::Tied)
            names += d.candidates[i].mode16 ? " en 16 bits" : " en 8 bits";
    }
    std::string head = n == 1 ? "Mémoire détectée" : "Mémoires possibles";
    if (d.org == Detection::Org::High || d.org == Detection::Org::Low)
        head += ", broche ORG " + orgLevel(d.org == Detection::Org::High);
    else if (d.org == Detection::Org::Tied)
        head += ", broche ORG forcée";
    if (n == 1)
        return head + " : " + names + ".";
    return head + " : " + names + " ; le contenu ne permet pas de les départager.";
}
}

namespace commands {

namespace {
bool same(const Detection& a, const Detection& b)
{
    if (a.code != b.code || a.widthHigh != b.widthHigh || a.widthLow != b.widthLow || a.org != b.org
        || a.contentUndecided != b.contentUndecided || a.candidates.size() != b.candidates.size())
        return false;
    for (size_t i = 0; i < a.candidates.size(); ++i)
        if (a.candidates[i].type != b.candidates[i].type || a.candidates[i].mode16 != b.candidates[i].mode16)
            return false;
    return true;
}

// How many of `runs` agree with `d`.
long agreeing(const std::vector<Detection>& runs, const Detection& d)
{
    return std::count_if(runs.begin(), runs.end(), [&](const Detection& r) { return same(r, d); });
}
}

DetectOutcome detectMemory(Programmer& p, int passes)
{
    DetectOutcome outcome;
    std::vector<Detection> runs;
    const auto count = static_cast<size_t>(std::clamp(passes, 1, kMaxPasses));
    while (runs.size() < count)
        runs.push_back(DetectMemory(p.engine, passes));
    auto held = [&]() -> const Detection* {
        for (const Detection& d : runs)
            if (2 * agreeing(runs, d) > static_cast<long>(runs.size()))
                return &d;
        return nullptr;
    };
    outcome.unsure = agreeing(runs, runs.front()) != static_cast<long>(runs.size());
    while (outcome.unsure && !held() && static_cast<int>(runs.size()) < kMaxReadings)
        runs.push_back(DetectMemory(p.engine, passes));
    // The probes leave ORG at the level tried last: give it back the level
    // of the chosen organisation, as every other command leaves it. Without
    // a port or a supply no probe ran, and nothing moved.
    const int code = runs.back().code;
    const bool probed = code != result::NoPort && code != result::NoSupply;
    if (probed && ((p.port.DataShadow & lines::ORG) != 0) != p.geo.Mode16)
        p.geo.Mode16 ? p.port.OrgHigh() : p.port.OrgLow();
    const Detection* majority = held();
    outcome.detection = majority ? *majority : runs.front();
    for (const Detection& d : runs)
        outcome.unstableWords = std::max(outcome.unstableWords, d.unstableWords);
    if (outcome.unsure && !majority) {
        // Nothing to name: no answer came back often enough.
        outcome.sentence = ::messages::unsureDetection(false);
        return outcome;
    }
    outcome.sentence = outcome.detection.code < 0 ? resultMessage(outcome.detection.code)
                                                  : messages::detected(outcome.detection);
    return outcome;
}
}

namespace messages {
std::string unsureDetection(bool named)
{
    if (named)
        return "Détection incertaine : les réponses de la mémoire ont varié (mauvais contact ?).";
    return "Détection impossible : les réponses de la mémoire varient (mauvais contact ?).";
}
}
