#include "cli/Commands.h"
#include <algorithm>
#include <functional>
#include <unistd.h>
#include <vector>
#include "app/Composition.h"
#include "cli/DataFiles.h"
#include "cli/ExitStatus.h"
#include "cli/SignalGuard.h"
#include "cli/TerminalProgress.h"
#include "commands/CarefulRead.h"
#include "commands/Detect.h"
#include "commands/MemoryCommands.h"
#include "commands/Messages.h"
#include "commands/PortCommands.h"
#include "commands/Programmer.h"
#include "commands/WholeMemory.h"
#include "port/UsbProgrammers.h"
#include "microwire/Engine.h"
#include "microwire/MemoryTypes.h"
#include "microwire/Report.h"
#include "port/Port.h"

namespace {

constexpr int kListedDifferences = 32;
// Not a result code: the jumper refusal, already said.
constexpr int kJumperRefused = -1000;

// The programmer of the command being run, for the sentence of its failures.
const Programmer* running = nullptr;

int failure(int code)
{
    if (code == Engine::kStopped)
        return exitstatus::Signalled + SignalGuard::caught(); // said once the port is given back
    if (code == kJumperRefused)
        return exitstatus::Config;
    complain(running ? commands::failureSentence(*running, code) : resultMessage(code));
    return exitstatus::fromResult(code);
}

int32_t blank(bool mode16)
{
    return mode16 ? 0xFFFF : 0xFF;
}

// Writing commands run between EWEN and EWDS, so that the memory is left
// locked; through a programmer whose ORG is a jumper, only when the jumper
// gives --org (refused with the sentence, status Config, otherwise).
template <typename Write>
int unlocked(Programmer& p, Write write)
{
    const std::string refused = commands::jumperRefusal(p);
    if (!refused.empty()) {
        complain(refused);
        return kJumperRefused;
    }
    const int unlock = p.engine.SendInstruction(instruction::EWEN, p.geo.AddressBits, 0, p.geo.Mode16);
    if (unlock < 0)
        return unlock;
    const int r = write();
    const int lock = p.engine.SendInstruction(instruction::EWDS, p.geo.AddressBits, 0, p.geo.Mode16);
    return r < 0 ? r : lock < 0 ? lock : r;
}

// Each writing step of a checked erase-all or fill, between EWEN and EWDS.
commands::WritingStep lockedAfterwards(Programmer& p)
{
    return [&p](const std::function<int()>& step) { return unlocked(p, step); };
}

// "$02A : fichier $1234, mémoire $5678", at most 32 lines, then how many more.
void listDifferences(const Session& s, const std::vector<WordDifference>& differences, const int32_t* expected)
{
    const bool mode16 = s.p.geo.Mode16;
    const size_t listed = std::min(differences.size(), static_cast<size_t>(kListedDifferences));
    for (size_t i = 0; i < listed; ++i) {
        const WordDifference& d = differences[i];
        s.say("$" + hex(static_cast<unsigned>(d.index), 3) + " : fichier $" + messages::data(expected[d.index], mode16)
              + ", mémoire $" + messages::data(d.memory, mode16));
    }
    if (differences.size() > listed)
        s.say("... et " + std::to_string(differences.size() - listed) + " autres");
}

// The words that varied, at most 32 lines, then how many more, then the sentence.
void listUnstable(const Session& s, const std::vector<commands::UnstableWord>& unstable)
{
    const size_t listed = std::min(unstable.size(), static_cast<size_t>(kListedDifferences));
    for (size_t i = 0; i < listed; ++i)
        s.say(commands::unstableLine(unstable[i], s.p.geo.Mode16));
    if (unstable.size() > listed)
        s.say("... et " + std::to_string(unstable.size() - listed) + " autres");
    s.say(messages::unstableRead(static_cast<int>(unstable.size())));
}

// Reads the whole memory back against `expected`: the differences, the
// count sentence and the status.
int compareWith(const Session& s, const int32_t* expected)
{
    const Geometry& g = s.p.geo;
    std::vector<WordDifference> differences;
    const int r = s.p.engine.CompareAll(g.WordCount, g.AddressBits, g.WordBits, expected, &differences);
    if (r < 0)
        return failure(r);
    listDifferences(s, differences, expected);
    s.say(messages::compare(r));
    return r > 0 ? exitstatus::Differences : exitstatus::Success;
}

// verify with more than one pass: the careful read, then the comparison.
// Words that varied make the comparison unsure, whatever it found.
int compareCarefully(const Session& s, const int32_t* expected)
{
    const Geometry& g = s.p.geo;
    std::vector<int32_t> memory(static_cast<size_t>(g.WordCount));
    const commands::CarefulRead read = commands::readCarefully(s.p, s.options.passes, memory.data());
    if (read.code < 0)
        return failure(read.code);
    std::vector<WordDifference> differences;
    for (int i = 0; i < g.WordCount; ++i)
        if (memory[static_cast<size_t>(i)] != expected[i])
            differences.push_back({i, memory[static_cast<size_t>(i)]});
    listDifferences(s, differences, expected);
    const int n = static_cast<int>(differences.size());
    s.say(messages::compare(n));
    if (!read.unstable.empty()) {
        listUnstable(s, read.unstable);
        return exitstatus::Unstable;
    }
    return n > 0 ? exitstatus::Differences : exitstatus::Success;
}

// After a checked erase-all or fill: the sentence, and what the read-back
// found when asked for or when words do not hold the value.
int reportWhole(const Session& s, const commands::WholeMemoryOutcome& o, const std::string& sentence)
{
    if (o.code < 0)
        return failure(o.code);
    s.say(sentence);
    if (o.left.empty()) {
        if (s.options.verify)
            s.say(messages::compare(0));
        return exitstatus::Success;
    }
    const std::vector<int32_t> expected(static_cast<size_t>(s.p.geo.WordCount), o.value);
    listDifferences(s, o.left, expected.data());
    s.say(messages::compare(static_cast<int>(o.left.size())));
    return exitstatus::Differences;
}

// After a whole-memory write: the read-back unless --no-verify.
int checkWritten(const Session& s, const int32_t* expected)
{
    return s.options.verify ? compareWith(s, expected) : exitstatus::Success;
}

// The word address of a one-word command, or a failure status.
bool wordAddress(const Session& s, int& address, int& status)
{
    if (s.options.address >= static_cast<uint32_t>(s.p.geo.WordCount)) {
        status = failure(result::OutOfRange);
        return false;
    }
    address = static_cast<int>(s.options.address);
    return true;
}

// The majority result is saved all the same: nothing read is lost.
int runRead(Session& s)
{
    const Geometry& g = s.p.geo;
    int32_t* words = s.p.buf.Buffer.data();
    const commands::CarefulRead read = commands::readCarefully(s.p, s.options.passes, words);
    if (read.code < 0)
        return failure(read.code);
    if (read.unstable.empty())
        s.say(messages::readAll());
    else
        listUnstable(s, read.unstable);
    // Saved once the programmer is off: a FIFO nobody reads may block the
    // save for ever, and the memory must not stay powered meanwhile.
    s.afterPort = [&s, words, count = g.WordCount, stable = read.unstable.empty()] {
        if (!saveDataFile(s.options, words, count)) {
            complain(std::string("Enregistrement du fichier ") + formatName(s.options) + " impossible !");
            return exitstatus::CantCreate;
        }
        if (s.options.path != "-")
            s.say("Fichier \"" + s.options.path + "\" enregistré.");
        return stable ? exitstatus::Success : exitstatus::Unstable;
    };
    return exitstatus::Success;
}

int runVerify(Session& s)
{
    if (s.options.passes <= 1)
        return compareWith(s, s.p.buf.Buffer.data());
    return compareCarefully(s, s.p.buf.Buffer.data());
}

int runWrite(Session& s)
{
    const Geometry& g = s.p.geo;
    const int32_t* words = s.p.buf.Buffer.data();
    const int r = unlocked(s.p, [&] { return s.p.engine.WriteAll(g.AddressBits, g.WordBits, words, g.WordCount); });
    if (r < 0)
        return failure(r);
    s.say(messages::writeAll());
    return checkWritten(s, words);
}

// ERAL and WRAL are always read back (the window's commands do the same);
// --no-verify only leaves out the comparison's line when all is well.
int runErase(Session& s)
{
    const commands::WholeMemoryOutcome o = commands::eraseAllChecked(s.p, lockedAfterwards(s.p), s.progress);
    return reportWhole(s, o, commands::eraseAllSentence(o));
}

int runFill(Session& s)
{
    const int value = static_cast<int>(s.options.value);
    const commands::WholeMemoryOutcome o = commands::fillChecked(s.p, value, lockedAfterwards(s.p), s.progress);
    return reportWhole(s, o, commands::fillSentence(o, value, s.p.geo.Mode16));
}

int runReadWord(Session& s)
{
    const Geometry& g = s.p.geo;
    int a = 0, status = 0;
    if (!wordAddress(s, a, status))
        return status;
    const int r = s.p.engine.ReadWord(a, g.AddressBits, g.WordBits);
    if (r < 0)
        return failure(r);
    s.say(messages::readCellPrefix(a) + messages::data(r, g.Mode16));
    return exitstatus::Success;
}

int runWriteWord(Session& s)
{
    const Geometry& g = s.p.geo;
    int a = 0, status = 0;
    if (!wordAddress(s, a, status))
        return status;
    const int value = static_cast<int>(s.options.value);
    const int r = unlocked(s.p, [&] { return s.p.engine.WriteWord(g.AddressBits, a, g.WordBits, value); });
    if (r < 0)
        return failure(r);
    s.say(messages::writeCell(value, a, g.Mode16));
    return exitstatus::Success;
}

int runEraseWord(Session& s)
{
    const Geometry& g = s.p.geo;
    int a = 0, status = 0;
    if (!wordAddress(s, a, status))
        return status;
    const int r = unlocked(s.p,
                           [&] { return s.p.engine.SendInstruction(instruction::ERASE, g.AddressBits, a, g.Mode16); });
    if (r < 0)
        return failure(r);
    s.say(messages::eraseCell(a));
    return exitstatus::Success;
}

int runUnlock(Session& s)
{
    const int r = s.p.engine.SendInstruction(instruction::EWEN, s.p.geo.AddressBits, 0, s.p.geo.Mode16);
    if (r < 0)
        return failure(r);
    s.say(messages::unlocked());
    return exitstatus::Success;
}

int runLock(Session& s)
{
    const int r = s.p.engine.SendInstruction(instruction::EWDS, s.p.geo.AddressBits, 0, s.p.geo.Mode16);
    if (r < 0)
        return failure(r);
    s.say(messages::locked());
    return exitstatus::Success;
}

int runLines(Session& s)
{
    const int busy = s.p.port.ReadBusy();
    const int dataOut = s.p.port.ReadDO();
    s.say(messages::outputs(dataOut, busy));
    return exitstatus::Success;
}

int runDetect(Session& s)
{
    const commands::DetectOutcome detected = commands::detectMemory(s.p, s.options.passes);
    if (!detected.unsure) {
        if (detected.detection.code < 0)
            return failure(detected.detection.code);
        s.say(detected.sentence);
        return exitstatus::Success;
    }
    // No answer came back often enough: nothing is named.
    if (detected.sentence == messages::unsureDetection(false)) {
        complain(detected.sentence);
        return exitstatus::Unstable;
    }
    if (detected.detection.code < 0)
        complain(detected.sentence);
    else
        s.say(detected.sentence);
    complain(messages::unsureDetection(true));
    return exitstatus::Unstable;
}

// --backup: the memory read with the same care as read, and saved, before
// anything is written; if either fails nothing is written.
int saveBackupFirst(const Session& s)
{
    const Geometry& g = s.p.geo;
    std::vector<int32_t> words(s.p.buf.Buffer.size());
    const commands::CarefulRead read = commands::readCarefully(s.p, s.options.passes, words.data());
    if (read.code < 0) {
        complain(resultMessage(read.code));
        complain("Sauvegarde impossible : rien n'a été écrit.");
        return exitstatus::fromResult(read.code);
    }
    if (!read.unstable.empty())
        listUnstable(s, read.unstable);
    if (!saveBackup(s.options, words.data(), g.WordCount)) {
        complain("Enregistrement de la sauvegarde \"" + s.options.backup + "\" impossible : rien n'a été écrit.");
        return exitstatus::CantCreate;
    }
    s.say("Mémoire sauvegardée dans \"" + s.options.backup + "\".");
    if (!read.unstable.empty()) {
        complain("Sauvegarde incertaine : rien n'a été écrit.");
        return exitstatus::Unstable;
    }
    return exitstatus::Success;
}

// Ports.

// The parallel ports, then the CH341A USB programmer.
int runPorts()
{
    for (const std::string& line : portcommands::portList(linuxPpdevSystem(), PpdevPaths{}))
        std::printf("%s\n", line.c_str());
    std::string error;
    const std::unique_ptr<RawAccess> usb = createUsbBackend(error);
    if (!usb) {
        complain(error);
        return exitstatus::Usage;
    }
    for (const std::string& line : portcommands::usbList(*usb))
        std::printf("%s\n", line.c_str());
    return exitstatus::Success;
}

std::string openParallel(Programmer& p, const PortChoice& choice)
{
    std::string refused;
    if (portcommands::takePort(p, choice.number, refused))
        return std::string();
    return refused;
}

// lpt1 to lpt3, or the port's device, /dev/parport0 to /dev/parport2.
bool matchParallel(const std::string& value, PortChoice& choice)
{
    static const uint16_t bases[] = {lines::LPT1, lines::LPT2, lines::LPT3};
    const int n = portcommands::portNumber(value);
    if (n == 0)
        return false;
    choice.name = "LPT" + std::to_string(n);
    choice.number = n;
    choice.base = bases[n - 1];
    choice.open = openParallel;
    return true;
}

std::string openUsb(Programmer& p, const PortChoice& choice)
{
    std::string refused;
    if (portcommands::takeUsb(p, choice.number, refused))
        return std::string();
    return refused;
}

// usb: the first USB programmer that can program; usb:N the N-th that
// velkor-cli ports lists (1 to 99).
bool matchUsb(const std::string& value, PortChoice& choice)
{
    std::string lower = value;
    for (char& c : lower)
        c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    int number = 0;
    if (lower.rfind("usb:", 0) == 0) {
        const std::string digits = lower.substr(4);
        if (digits.empty() || digits.size() > 2 || digits[0] == '0')
            return false;
        for (char c : digits) {
            if (c < '0' || c > '9')
                return false;
            number = number * 10 + (c - '0');
        }
    } else if (lower != "usb") {
        return false;
    }
    choice.name = "USB";
    choice.number = number;
    choice.base = lines::USB;
    choice.open = openUsb;
    return true;
}

} // namespace

void Session::say(const std::string& text) const
{
    std::fputs((text + "\n").c_str(), messages);
    std::fflush(messages);
}

void complain(const std::string& text)
{
    std::fflush(stdout);
    std::fputs((text + "\n").c_str(), stderr);
}

// A new command is one row here and its run function above; the parser
// checks its operands by their kind, and --help lists it (the manual page
// must list it too). A new --port spelling is one row in the second table,
// with a function that recognises it and sets how the port is opened.
// The USB boards named in the help come from their models.
const std::string& portsHelp()
{
    static const std::string help = std::string("liste les ports parallèles et les ") + firstUsbModel().kind
                                    + " branchés";
    return help;
}

const Grammar& grammar()
{
    using O = Operand;
    static const Grammar g = {
        {
            {"read", O::Output, O::None, "FICHIER", "lit toute la mémoire dans FICHIER", runRead},
            {"write", O::Input, O::None, "FICHIER", "programme toute la mémoire depuis FICHIER", runWrite, nullptr,
             true},
            {"verify", O::Input, O::None, "FICHIER", "compare la mémoire avec FICHIER", runVerify},
            {"erase", O::None, O::None, "", "efface toute la mémoire (ERAL)", runErase, nullptr, true},
            {"fill", O::Value, O::None, "VALEUR", "remplit toute la mémoire avec VALEUR (WRAL)", runFill, nullptr,
             true},
            {"read-word", O::Address, O::None, "ADRESSE", "lit une case", runReadWord},
            {"write-word", O::Address, O::Value, "ADRESSE VALEUR", "programme une case", runWriteWord, nullptr, true},
            {"erase-word", O::EraseAddress, O::None, "ADRESSE", "efface une case (ERASE, sauf 59Cxx)", runEraseWord,
             nullptr, true},
            {"unlock", O::None, O::None, "", "déverrouille les données (EWEN)", runUnlock},
            {"lock", O::None, O::None, "", "verrouille les données (EWDS)", runLock},
            {"lines", O::None, O::None, "", "lit les sorties DO et Busy", runLines},
            {"detect", O::None, O::None, "", "reconnaît la mémoire présente, sans rien y écrire", runDetect},
            {"ports", O::None, O::None, "", portsHelp().c_str(), nullptr, runPorts},
        },
        {
            {"lpt1|lpt2|lpt3", matchParallel},
            {"usb|usb:N", matchUsb},
        },
        {"LPT1", lines::LPT1, 1, openParallel},
    };
    return g;
}

int runCommand(const Options& options)
{
    if (options.command->runWithoutPort)
        return options.command->runWithoutPort();
    std::FILE* messages = options.command->first == Operand::Output && options.path == "-" ? stderr : stdout;
    if (!options.backup.empty() && backupIsTheFileOperand(options)) {
        complain("La sauvegarde \"" + options.backup + "\" remplacerait le fichier à écrire : rien n'a été écrit.");
        return exitstatus::Usage;
    }

    Geometry geo;
    geo.UpdateGeometry(options.type, options.mode16);
    BufferState buf;
    buf.Buffer.fill(blank(options.mode16)); // what --pad leaves beyond a short file

    if (options.command->first == Operand::Input) {
        DataSize size;
        std::string loaded;
        bool endless = false;
        const bool read = loadDataFile(options, buf.Buffer.data(), size, loaded, endless);
        if (endless) {
            // /dev/zero, `yes`: refused at once rather than read for ever.
            complain((options.path == "-" ? std::string("L'entrée standard est trop longue")
                                          : "Le fichier \"" + options.path + "\" est trop long")
                     + " : aucune mémoire ne tient plus de 2048 octets. La mémoire n'est pas touchée.");
            return exitstatus::DataSize;
        }
        if (!read) {
            complain(std::string("Ouverture du fichier ") + formatName(options) + " impossible !");
            return exitstatus::NoInput;
        }
        const int memoryBytes = geo.WordCount * (geo.Mode16 ? 2 : 1);
        const std::string name = options.path == "-" ? "L'entrée standard" : options.path;
        const std::string refused = checkDataSize(name, size, memoryBytes, geo.Mode16, kMemoryTypes[options.type].name,
                                                  options.pad);
        if (!refused.empty()) {
            complain(refused);
            return exitstatus::DataSize;
        }
        std::fputs((loaded + "\n").c_str(), messages);
    }
    // Refused before the memory is read rather than after.
    if (options.command->first == Operand::Output && !canSaveDataFile(options)) {
        complain(std::string("Enregistrement du fichier ") + formatName(options) + " impossible !");
        return exitstatus::CantCreate;
    }
    if (!options.backup.empty() && !canSaveBackup(options)) {
        complain("Enregistrement de la sauvegarde \"" + options.backup + "\" impossible : rien n'a été écrit.");
        return exitstatus::CantCreate;
    }

    // From here to the port given back, a signal only stops the work between
    // two transactions.
    SignalGuard guard;
    std::string error;
    std::unique_ptr<Programmer> built = createProgrammer(error);
    if (!built) {
        complain(error);
        return simulatedImageBusy() ? exitstatus::Busy : exitstatus::Usage;
    }
    Programmer& p = *built;
    p.geo = geo;
    p.buf = buf;
    TerminalProgress bar(isatty(STDERR_FILENO));
    p.engine.setProgressBar(&bar);
    p.engine.setReadProgressBar(&bar);
    p.engine.setStopFlag(SignalGuard::flag());

    const std::string refused = options.port.open(p, options.port);
    if (!refused.empty()) {
        complain(refused);
        return exitstatus::fromResult(result::NoPort);
    }
    p.port.PowerOn();
    Session session{options, p, messages, &bar, {}};
    running = &p;
    // A signal that came while the port was being taken stops before any command.
    int status = SignalGuard::caught()    ? exitstatus::Signalled
                 : options.backup.empty() ? exitstatus::Success
                                          : saveBackupFirst(session);
    if (status == exitstatus::Success && !SignalGuard::caught())
        status = options.command->run(session);
    // Every line low, supply off, then the port given back.
    p.port.Deactivate();

    if (!SignalGuard::caught() && status == exitstatus::Success && session.afterPort) {
        // Writing to a FIFO or a terminal may block: a signal then ends the
        // program as usual, the programmer being already off.
        if (isStreamOutput(options))
            guard.release();
        status = session.afterPort();
    }
    if (const int signal = SignalGuard::caught()) {
        complain(std::string("Interrompu par ") + SignalGuard::name(signal) + " : le programmateur est hors tension.");
        status = exitstatus::Signalled + signal;
    } else if (simulatedImageSaveFailed()) {
        status = exitstatus::ImageSave;
    }
    // The trace is complete once the programmer is gone.
    built.reset();
    if (traceWriteFailed() && status == exitstatus::Success)
        status = exitstatus::IoError;
    return status;
}
