#pragma once
#include <functional>
#include <string>
#include <vector>
#include "commands/CarefulRead.h"
#include "commands/Programmer.h"

// Erase-all (ERAL) and fill (WRAL), checked. Many parts carry them out only
// from 4.5 V and otherwise take them without a word; a 3.3 V programmer then
// reports a job done that was never done. So the memory is read back, and
// where it does not hold the value the job is finished one word at a time
// (ERASE, or WRITE where the part has no ERASE) and read back again.
namespace commands {

struct WholeMemoryOutcome {
    int code = 0;                       // 0, or the failure of the instruction, a read or a word
    int global = 0;                     // what ERAL or WRAL itself returned
    bool wordByWord = false;            // the job was finished one word at a time
    std::vector<WordDifference> left;   // words that still do not hold the value at the end
    int value = 0;                      // the value every word should hold
    std::vector<UnstableWord> unstable; // words the last careful read-back saw vary
};

// Runs the writing steps (the global instruction, then the words) and
// returns their result: velkor-cli wraps each in EWEN and EWDS, so that the
// memory is locked again while it is read back. Empty: run as they are.
using WritingStep = std::function<int(const std::function<int()>& step)>;

// `bar`, when given, shows the word-by-word pass as WriteAll shows its words.
// `passes` above 1: each read-back is the careful read (CarefulRead.h), so
// that a loose contact is not taken for words left undone. A time-out of the
// instruction that no read answers either (no memory there) is the failure.
WholeMemoryOutcome eraseAllChecked(Programmer& p, const WritingStep& around = {}, ProgressBar* bar = nullptr,
                                   int passes = 1);
// `value`'s low WordBits bits go to every word.
WholeMemoryOutcome fillChecked(Programmer& p, int value, const WritingStep& around = {}, ProgressBar* bar = nullptr,
                               int passes = 1);

// "La mémoire a refusé l'effacement global (alimentation trop faible ?)." when
// the instruction timed out and the word-by-word pass failed after it; empty
// otherwise.
std::string globalRefusal(const WholeMemoryOutcome& o, bool erase);

// The outcome in one sentence; `shown` is the value the fill sentence names.
std::string eraseAllSentence(const WholeMemoryOutcome& o);
std::string fillSentence(const WholeMemoryOutcome& o, int shown, bool mode16);
// Whether the memory holds the value everywhere.
inline bool succeeded(const WholeMemoryOutcome& o)
{
    return o.code == 0 && o.left.empty();
}
}
