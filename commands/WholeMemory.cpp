#include "commands/WholeMemory.h"
#include "commands/Messages.h"

namespace commands {
namespace {

int run(const WritingStep& around, const std::function<int()>& step)
{
    return around ? around(step) : step();
}

// After ERAL or WRAL: the read-back, and the word-by-word finish where needed.
template <typename WordJob>
WholeMemoryOutcome finish(Programmer& p, const WritingStep& around, ProgressBar* bar, int global, int value,
                          WordJob word)
{
    const Geometry& g = p.geo;
    WholeMemoryOutcome o;
    o.global = global;
    o.value = value;
    // A memory that ignores the instruction never goes busy, which the
    // completion wait reports as a time-out: the read-back tells.
    if (global < 0 && global != result::Timeout) {
        o.code = global;
        return o;
    }
    const std::vector<int32_t> expected(static_cast<size_t>(g.WordCount), value);
    std::vector<WordDifference> differ;
    o.code = p.engine.CompareAll(g.WordCount, g.AddressBits, g.WordBits, expected.data(), &differ);
    if (o.code < 0)
        return o;
    o.code = 0;
    if (differ.empty() && global == 0)
        return o;
    // Nothing to finish after a time-out: one word, which already holds the
    // value, tells a locked memory (it times out again) from a refusal.
    if (differ.empty())
        differ.push_back({0, value});
    o.wordByWord = true;
    o.code = run(around, [&] {
        if (bar) {
            bar->setProgress(0);
            bar->showProgress();
        }
        int r = 0;
        const auto count = static_cast<int>(differ.size());
        for (int i = 0; i < count && r >= 0; ++i) {
            if (bar)
                bar->setProgress((i + 1) * 100 / count);
            r = word(differ[static_cast<size_t>(i)].index);
        }
        if (bar)
            bar->hideProgress();
        return r < 0 ? r : 0;
    });
    if (o.code < 0)
        return o;
    o.code = p.engine.CompareAll(g.WordCount, g.AddressBits, g.WordBits, expected.data(), &o.left);
    if (o.code > 0)
        o.code = 0;
    return o;
}

int mask(const Geometry& g)
{
    return g.WordBits == 16 ? 0xFFFF : 0xFF;
}
}

WholeMemoryOutcome eraseAllChecked(Programmer& p, const WritingStep& around, ProgressBar* bar)
{
    const Geometry& g = p.geo;
    const int global = run(around,
                           [&] { return p.engine.SendInstruction(instruction::ERAL, g.AddressBits, 0, g.Mode16); });
    const bool hasErase = kMemoryTypes[g.MemoryType].hasErase;
    return finish(p, around, bar, global, mask(g), [&](int a) {
        // The 59C parts erase a word only by writing it.
        return hasErase ? p.engine.SendInstruction(instruction::ERASE, g.AddressBits, a, g.Mode16)
                        : p.engine.WriteWord(g.AddressBits, a, g.WordBits, mask(g));
    });
}

WholeMemoryOutcome fillChecked(Programmer& p, int value, const WritingStep& around, ProgressBar* bar)
{
    const Geometry& g = p.geo;
    const int global = run(around, [&] { return p.engine.WriteAllSame(g.AddressBits, g.WordBits, value); });
    const int held = value & mask(g);
    return finish(p, around, bar, global, held,
                  [&](int a) { return p.engine.WriteWord(g.AddressBits, a, g.WordBits, held); });
}

namespace {
std::string where(size_t words)
{
    return words == 1 ? "à une adresse" : "à " + std::to_string(words) + " adresses";
}
}

std::string eraseAllSentence(const WholeMemoryOutcome& o)
{
    if (o.code < 0)
        return resultMessage(o.code);
    if (!o.left.empty())
        return "La mémoire n'est pas effacée " + where(o.left.size()) + ", même mot par mot !";
    if (!o.wordByWord)
        return messages::eraseAll();
    if (o.global < 0)
        return "La mémoire a refusé l'effacement global (alimentation trop faible ?) : effacée mot par mot.";
    return "L'effacement global n'a pas tout effacé : terminé mot par mot.";
}

std::string fillSentence(const WholeMemoryOutcome& o, int shown, bool mode16)
{
    if (o.code < 0)
        return resultMessage(o.code);
    const std::string value = "$" + messages::data(shown, mode16);
    if (!o.left.empty())
        return "La mémoire ne tient pas la valeur " + value + " " + where(o.left.size()) + ", même mot par mot !";
    if (!o.wordByWord)
        return messages::fill(shown, mode16);
    if (o.global < 0)
        return "La mémoire a refusé le remplissage global (alimentation trop faible ?) : remplie mot par mot avec la "
               "valeur "
               + value + ".";
    return "Le remplissage global n'a pas tout rempli : terminé mot par mot avec la valeur " + value + ".";
}
}
