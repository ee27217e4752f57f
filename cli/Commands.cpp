#include "cli/Commands.h"
#include <algorithm>
#include <unistd.h>
#include <vector>
#include "app/Composition.h"
#include "cli/DataFiles.h"
#include "cli/ExitStatus.h"
#include "cli/TerminalProgress.h"
#include "commands/Detect.h"
#include "commands/MemoryCommands.h"
#include "commands/Messages.h"
#include "commands/PortCommands.h"
#include "commands/Programmer.h"
#include "microwire/Engine.h"
#include "microwire/MemoryTypes.h"
#include "microwire/Report.h"
#include "port/Port.h"

namespace {

constexpr int kListedDifferences = 32;
// Not a result code: the jumper refusal, already said.
constexpr int kJumperRefused = -1000;

int failure(int code)
{
    if (code == kJumperRefused)
        return exitstatus::Config;
    complain(resultMessage(code));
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

int runRead(Session& s)
{
    const Geometry& g = s.p.geo;
    int32_t* words = s.p.buf.Buffer.data();
    const int r = s.p.engine.ReadAll(g.WordCount, g.AddressBits, g.WordBits, words);
    if (r < 0)
        return failure(r);
    s.say(messages::readAll());
    if (!saveDataFile(s.options, words, g.WordCount)) {
        complain(std::string("Enregistrement du fichier ") + formatName(s.options) + " impossible !");
        return exitstatus::CantCreate;
    }
    if (s.options.path != "-")
        s.say("Fichier \"" + s.options.path + "\" enregistré.");
    return exitstatus::Success;
}

int runVerify(Session& s)
{
    return compareWith(s, s.p.buf.Buffer.data());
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

int runErase(Session& s)
{
    const Geometry& g = s.p.geo;
    const int r = unlocked(s.p,
                           [&] { return s.p.engine.SendInstruction(instruction::ERAL, g.AddressBits, 0, g.Mode16); });
    if (r < 0)
        return failure(r);
    s.say(messages::eraseAll());
    std::vector<int32_t> expected(static_cast<size_t>(g.WordCount), blank(g.Mode16));
    return checkWritten(s, expected.data());
}

int runFill(Session& s)
{
    const Geometry& g = s.p.geo;
    const int value = static_cast<int>(s.options.value);
    const int r = unlocked(s.p, [&] { return s.p.engine.WriteAllSame(g.AddressBits, g.WordBits, value); });
    if (r < 0)
        return failure(r);
    s.say(messages::fill(value, g.Mode16));
    std::vector<int32_t> expected(static_cast<size_t>(g.WordCount), value);
    return checkWritten(s, expected.data());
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
    const commands::DetectOutcome detected = commands::detectMemory(s.p);
    if (detected.detection.code < 0)
        return failure(detected.detection.code);
    s.say(detected.sentence);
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
    int number = 0;
    if (value.rfind("usb:", 0) == 0) {
        const std::string digits = value.substr(4);
        if (digits.empty() || digits.size() > 2 || digits[0] == '0')
            return false;
        for (char c : digits) {
            if (c < '0' || c > '9')
                return false;
            number = number * 10 + (c - '0');
        }
    } else if (value != "usb") {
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
const Grammar& grammar()
{
    using O = Operand;
    static const Grammar g = {
        {
            {"read", O::Output, O::None, "FICHIER", "lit toute la mémoire dans FICHIER", runRead},
            {"write", O::Input, O::None, "FICHIER", "programme toute la mémoire depuis FICHIER", runWrite},
            {"verify", O::Input, O::None, "FICHIER", "compare la mémoire avec FICHIER", runVerify},
            {"erase", O::None, O::None, "", "efface toute la mémoire (ERAL)", runErase},
            {"fill", O::Value, O::None, "VALEUR", "remplit toute la mémoire avec VALEUR (WRAL)", runFill},
            {"read-word", O::Address, O::None, "ADRESSE", "lit une case", runReadWord},
            {"write-word", O::Address, O::Value, "ADRESSE VALEUR", "programme une case", runWriteWord},
            {"erase-word", O::EraseAddress, O::None, "ADRESSE", "efface une case (ERASE, sauf 59Cxx)", runEraseWord},
            {"unlock", O::None, O::None, "", "déverrouille les données (EWEN)", runUnlock},
            {"lock", O::None, O::None, "", "verrouille les données (EWDS)", runLock},
            {"lines", O::None, O::None, "", "lit les sorties DO et Busy", runLines},
            {"detect", O::None, O::None, "", "reconnaît la mémoire présente, sans rien y écrire", runDetect},
            {"ports", O::None, O::None, "", "liste les ports parallèles et les CH341A branchés", nullptr, runPorts},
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

    Geometry geo;
    geo.UpdateGeometry(options.type, options.mode16);
    BufferState buf;
    buf.Buffer.fill(blank(options.mode16)); // what --pad leaves beyond a short file

    if (options.command->first == Operand::Input) {
        DataSize size;
        std::string loaded;
        if (!loadDataFile(options, buf.Buffer.data(), size, loaded)) {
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

    std::string error;
    std::unique_ptr<Programmer> built = createProgrammer(error);
    if (!built) {
        complain(error);
        return exitstatus::Usage;
    }
    Programmer& p = *built;
    p.geo = geo;
    p.buf = buf;
    TerminalProgress bar(isatty(STDERR_FILENO));
    p.engine.setProgressBar(&bar);
    p.engine.setReadProgressBar(&bar);

    const std::string refused = options.port.open(p, options.port);
    if (!refused.empty()) {
        complain(refused);
        return exitstatus::fromResult(result::NoPort);
    }
    p.port.PowerOn();
    Session session{options, p, messages};
    int status = options.command->run(session);
    // Every line low, supply off, then the port given back.
    p.port.Deactivate();

    if (simulatedImageSaveFailed())
        status = exitstatus::ImageSave;
    return status;
}
