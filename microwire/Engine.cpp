#include "microwire/Engine.h"

int Engine::opening(bool orgHigh)
{
    if (port_.PortBase == 0 || port_.Failed())
        return result::NoPort;
    if (!port_.PowerPresent())
        return result::NoSupply;
    if (orgHigh)
        port_.OrgHigh();
    else
        port_.OrgLow();
    port_.ClkLow();
    port_.DiLow();
    port_.CsLow();
    port_.ClkPulse();
    const int ready = port_.ReadDO();
    // A USB programmer that stopped answering is no port, whatever DO seemed.
    if (port_.Failed())
        return result::NoPort;
    if (ready != 1)
        return result::DoLow;
    port_.CsHigh();
    port_.ClkPulse();
    return 0;
}

void Engine::shiftOut(unsigned value, int bits)
{
    for (int bit = bits - 1; bit >= 0; --bit) {
        port_.DiPut((value >> bit) & 1);
        port_.ClkPulse();
    }
}

void Engine::sendReadOpcode()
{
    // Start bit and opcode 10.
    port_.DiHigh();
    port_.ClkPulse();
    port_.ClkPulse();
    port_.DiLow();
    port_.ClkPulse();
}

int Engine::ReadWord(int address, int addressBits, int wordBits)
{
    const int opened = opening(wordBits != 8);
    if (opened != 0)
        return opened;
    sendReadOpcode();
    shiftOut(static_cast<unsigned>(address), addressBits);
    port_.DiLow();
    if (port_.ReadDO() != 0) {
        port_.CsLow();
        return port_.Failed() ? result::NoPort : result::NoDummyZero;
    }
    int value = 0;
    for (int bit = wordBits - 1; bit >= 0; --bit) {
        port_.ClkPulse();
        value += port_.ReadDO() << bit;
    }
    port_.CsLow();
    return port_.Failed() ? result::NoPort : value;
}

int Engine::ProbeAddressWidth(bool orgHigh)
{
    const int opened = opening(orgHigh);
    if (opened != 0)
        return opened;
    sendReadOpcode();
    // DI stays low: each pulse is one more address bit of 0. Until the field
    // is complete the memory leaves DO to its pull-up.
    for (int bits = 1; bits <= kMaxAddressBits; ++bits) {
        port_.ClkPulse();
        if (port_.ReadDO() == 0) {
            port_.CsLow();
            return bits;
        }
    }
    port_.CsLow();
    return result::NoDummyZero;
}

namespace {
// Shows the read progress bar, when there is one, for the life of a loop.
class ReadProgress {
public:
    ReadProgress(ProgressBar* bar, int count) : bar_(bar), count_(count)
    {
        if (bar_) {
            bar_->setProgress(0);
            bar_->showProgress();
        }
    }
    ~ReadProgress()
    {
        if (bar_)
            bar_->hideProgress();
    }
    void before(int index)
    {
        if (bar_)
            bar_->setProgress((index + 1) * 100 / count_);
    }

private:
    ProgressBar* bar_;
    int count_;
};
}

int Engine::ReadAll(int count, int addressBits, int wordBits, int32_t* buffer)
{
    ReadProgress progress(readProgress_, count);
    for (int index = 0; index < count; ++index) {
        progress.before(index);
        if (stopRequested())
            return kStopped;
        const int word = ReadWord(index, addressBits, wordBits);
        if (word < 0)
            return word;
        buffer[index] = word;
    }
    return 0;
}

int Engine::CompareAll(int count, int addressBits, int wordBits, const int32_t* buffer,
                       std::vector<WordDifference>* differences)
{
    ReadProgress progress(readProgress_, count);
    int differing = 0;
    for (int index = 0; index < count; ++index) {
        progress.before(index);
        if (stopRequested())
            return kStopped;
        const int word = ReadWord(index, addressBits, wordBits);
        if (word < 0)
            return word;
        if (word != buffer[index]) {
            ++differing;
            if (differences)
                differences->push_back({index, word});
        }
    }
    return differing;
}

bool Engine::ready()
{
    // DO alone decides when it reads 0; Busy is read only when DO says ready.
    if (port_.ReadDO() == 0)
        return false;
    return port_.ReadBusy() == 1;
}

int Engine::completionWait()
{
    int i = 0;
    while (ready() && i < kPollLimit)
        ++i;
    int j = 0;
    while (!ready() && j < kPollLimit && !port_.Failed())
        ++j;
    if (port_.Failed())
        return result::NoPort;
    return (i == kPollLimit || j == kPollLimit) ? result::Timeout : 0;
}

int Engine::finishWrite(bool waitForCompletion)
{
    port_.DiLow();
    port_.CsLow();
    port_.ClkPulse();
    if (!waitForCompletion)
        return port_.Failed() ? result::NoPort : 0;
    port_.CsHigh();
    return completionWait();
}

int Engine::WriteWord(int addressBits, int address, int wordBits, int value)
{
    const int opened = opening(wordBits != 8);
    if (opened != 0)
        return opened;
    const unsigned mask = (1u << addressBits) - 1;
    shiftOut((5u << addressBits) | (static_cast<unsigned>(address) & mask), addressBits + 3);
    shiftOut(static_cast<unsigned>(value), wordBits);
    return finishWrite(true);
}

int Engine::WriteAllSame(int addressBits, int wordBits, int value)
{
    const int opened = opening(wordBits != 8);
    if (opened != 0)
        return opened;
    shiftOut(17u << (addressBits - 2), addressBits + 3);
    shiftOut(static_cast<unsigned>(value), wordBits);
    return finishWrite(true);
}

int Engine::SendInstruction(int code, int addressBits, int address, bool mode16)
{
    const int opened = opening(mode16);
    if (opened != 0)
        return opened;
    unsigned word = (static_cast<unsigned>(code) << (addressBits - 2)) | (1u << (addressBits + 2));
    if (code == instruction::ERASE)
        word |= static_cast<unsigned>(address) & ((1u << addressBits) - 1);
    shiftOut(word, addressBits + 3);
    const bool waits = code != instruction::EWEN && code != instruction::EWDS;
    return finishWrite(waits);
}

int Engine::WriteAll(int addressBits, int wordBits, const int32_t* words, int count)
{
    if (progress_) {
        progress_->setProgress(0);
        progress_->showProgress();
    }
    int outcome = 0;
    for (int index = 0; index < count; ++index) {
        if (progress_)
            progress_->setProgress((index + 1) * 100 / count);
        if (stopRequested()) {
            outcome = kStopped;
            break;
        }
        outcome = WriteWord(addressBits, index, wordBits, words[index]);
        if (outcome != 0)
            break;
    }
    if (progress_)
        progress_->hideProgress();
    return outcome;
}
