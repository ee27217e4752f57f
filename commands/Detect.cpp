#include "commands/Detect.h"
#include "microwire/MemoryTypes.h"
#include "microwire/Report.h"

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

DetectOutcome detectMemory(Programmer& p)
{
    DetectOutcome outcome;
    outcome.detection = DetectMemory(p.engine);
    // The probes leave ORG at the level tried last: give it back the level
    // of the chosen organisation, as every other command leaves it. Without
    // a port or a supply no probe ran, and nothing moved.
    const int code = outcome.detection.code;
    const bool probed = code != result::NoPort && code != result::NoSupply;
    if (probed && ((p.port.DataShadow & lines::ORG) != 0) != p.geo.Mode16)
        p.geo.Mode16 ? p.port.OrgHigh() : p.port.OrgLow();
    outcome.sentence = outcome.detection.code < 0 ? resultMessage(outcome.detection.code)
                                                  : messages::detected(outcome.detection);
    return outcome;
}
}
