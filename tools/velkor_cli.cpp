// velkor-cli: the programmer's memory commands for scripts and batch work,
// over the same port layer, engine and buffer formats as the window.
#include <QFile>
#include <QSaveFile>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>
#include "buffer/Buffer.h"
#include "commands/Messages.h"
#include "commands/Programmer.h"
#include "files/BufferFormats.h"
#include "microwire/Engine.h"
#include "microwire/MemoryTypes.h"
#include "microwire/Report.h"
#include "app/Composition.h"
#include "port/Port.h"

namespace {

// Exit statuses beyond the result codes (1 to 6 for -1 to -6), after sysexits.h.
constexpr int kExitDifferences = 7;
constexpr int kExitUsage = 64;
constexpr int kExitNoInput = 66;
constexpr int kExitSoftware = 70;
constexpr int kExitCantCreate = 73;

const char* const kUsage =
    "Usage : velkor-cli [--port lpt1|lpt2|lpt3|usb] [--type TYPE] [--org 8|16] COMMANDE\n"
    "\n"
    "Commandes :\n"
    "  read FICHIER              lit toute la mémoire dans FICHIER\n"
    "  write FICHIER             programme toute la mémoire depuis FICHIER\n"
    "  verify FICHIER            compare la mémoire avec FICHIER\n"
    "  erase                     efface toute la mémoire (ERAL)\n"
    "  fill VALEUR               remplit toute la mémoire avec VALEUR (WRAL)\n"
    "  read-word ADRESSE         lit une case\n"
    "  write-word ADRESSE VALEUR programme une case\n"
    "  erase-word ADRESSE        efface une case (ERASE, sauf 59Cxx)\n"
    "  unlock                    déverrouille les données (EWEN)\n"
    "  lock                      verrouille les données (EWDS)\n"
    "  lines                     lit les sorties DO et Busy\n"
    "  ports                     liste les programmateurs USB CH341A branchés\n"
    "\n"
    "Par défaut : --port lpt1 --type 93C46 --org 16.\n"
    "Types : 93C06, 93C46, 93C56, 93C66, 93C76, 93C86, 59C11, 59C22, 59C13.\n"
    "FICHIER est binaire brut, ou texte hexa quand son nom finit par .txt.\n"
    "Les nombres sont décimaux, ou hexadécimaux après 0x ou $.\n"
    "write, erase, fill, write-word et erase-word déverrouillent la mémoire\n"
    "avant et la verrouillent après.\n"
    "\n"
    "Codes de sortie : 0 succès ; 1 à 6 erreurs -1 à -6 du programmateur ;\n"
    "7 différences trouvées par verify ; 64 usage ou environnement incorrect ;\n"
    "66 fichier d'entrée illisible ; 73 fichier de sortie impossible à écrire.\n"
    "\n"
    "Environnement : VELKOR_SIM=TYPE|none (programmateur simulé sur LPT1),\n"
    "VELKOR_SIM_IMAGE=FICHIER (contenu de la mémoire simulée),\n"
    "VELKOR_SIM_PROGRAMMER=lpt|ch341a (programmateur qui porte la mémoire simulée),\n"
    "VELKOR_SIM_ORG_JUMPER=16|8 (cavalier ORG de l'adaptateur du CH341A simulé),\n"
    "VELKOR_TRACE=FICHIER.vcd (trace des lignes pour sigrok / PulseView).\n";

struct UsageError {
    std::string message;
};

enum class Command { Read, Write, Verify, Erase, Fill, ReadWord, WriteWord, EraseWord, Unlock, Lock, Lines, Ports };

struct CommandSpec {
    const char* name;
    Command command;
    int operands;
};

constexpr CommandSpec kCommands[] = {
    {"read", Command::Read, 1},          {"write", Command::Write, 1},
    {"verify", Command::Verify, 1},      {"erase", Command::Erase, 0},
    {"fill", Command::Fill, 1},          {"read-word", Command::ReadWord, 1},
    {"write-word", Command::WriteWord, 2}, {"erase-word", Command::EraseWord, 1},
    {"unlock", Command::Unlock, 0},      {"lock", Command::Lock, 0},
    {"lines", Command::Lines, 0},        {"ports", Command::Ports, 0},
};

struct Options {
    bool help = false;
    int portNumber = 1;
    int type = 1;
    bool mode16 = true;
    const CommandSpec* command = nullptr;
    std::vector<std::string> operands;
    uint32_t address = 0;
    uint32_t value = 0;
};

void say(const std::string& text)
{
    std::fputs((text + "\n").c_str(), stdout);
}

void complain(const std::string& text)
{
    std::fflush(stdout);
    std::fputs((text + "\n").c_str(), stderr);
}

std::string lower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

bool endsWithTxt(const std::string& path)
{
    return path.size() >= 4 && lower(path.substr(path.size() - 4)) == ".txt";
}

// Decimal, or hexadecimal after "0x" or "$".
bool parseNumber(const std::string& text, uint32_t& value)
{
    std::string digits = text;
    unsigned radix = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        digits = text.substr(2);
        radix = 16;
    } else if (!text.empty() && text[0] == '$') {
        digits = text.substr(1);
        radix = 16;
    }
    if (digits.empty())
        return false;
    uint64_t v = 0;
    for (char c : digits) {
        unsigned d;
        if (c >= '0' && c <= '9')
            d = static_cast<unsigned>(c - '0');
        else if (radix == 16 && c >= 'a' && c <= 'f')
            d = static_cast<unsigned>(c - 'a' + 10);
        else if (radix == 16 && c >= 'A' && c <= 'F')
            d = static_cast<unsigned>(c - 'A' + 10);
        else
            return false;
        v = v * radix + d;
        if (v > 0xFFFFFFFFu)
            return false;
    }
    value = static_cast<uint32_t>(v);
    return true;
}

uint32_t number(const std::string& text)
{
    uint32_t value = 0;
    if (!parseNumber(text, value))
        throw UsageError{"nombre incorrect « " + text + " »."};
    return value;
}

Options parseArguments(int argc, char** argv)
{
    Options opt;
    std::vector<std::string> positional;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            positional.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (arg == "--help" || arg == "-h") {
            opt.help = true;
            continue;
        }
        std::string name = arg;
        std::string value;
        const size_t equals = arg.find('=');
        if (equals != std::string::npos) {
            name = arg.substr(0, equals);
            value = arg.substr(equals + 1);
        }
        if (name != "--port" && name != "--type" && name != "--org")
            throw UsageError{"option inconnue « " + arg + " »."};
        if (equals == std::string::npos) {
            if (i + 1 >= argc)
                throw UsageError{"l'option " + name + " attend une valeur."};
            value = argv[++i];
        }
        if (name == "--port") {
            const std::string port = lower(value);
            if (port == "usb")
                opt.portNumber = 4;
            else if (port == "lpt1" || port == "lpt2" || port == "lpt3")
                opt.portNumber = port[3] - '0';
            else
                throw UsageError{"l'option --port attend lpt1, lpt2, lpt3 ou usb, pas « " + value + " »."};
        } else if (name == "--type") {
            opt.type = memoryTypeByName(value);
            if (opt.type < 0)
                throw UsageError{"type de mémoire inconnu « " + value + " ». Types : " + memoryTypeNames() + "."};
        } else {
            uint32_t bits = 0;
            if (!parseNumber(value, bits) || (bits != 8 && bits != 16))
                throw UsageError{"l'option --org attend 8 ou 16, pas « " + value + " »."};
            opt.mode16 = bits == 16;
        }
    }
    if (opt.help)
        return opt;
    if (positional.empty())
        throw UsageError{"commande manquante."};
    for (const CommandSpec& spec : kCommands)
        if (positional[0] == spec.name)
            opt.command = &spec;
    if (!opt.command)
        throw UsageError{"commande inconnue « " + positional[0] + " »."};
    opt.operands.assign(positional.begin() + 1, positional.end());
    if (static_cast<int>(opt.operands.size()) != opt.command->operands) {
        const int n = opt.command->operands;
        throw UsageError{std::string("la commande ") + opt.command->name + " attend "
                         + (n == 0 ? "aucun argument." : n == 1 ? "un argument." : "deux arguments.")};
    }

    const Command c = opt.command->command;
    if (c == Command::ReadWord || c == Command::WriteWord || c == Command::EraseWord)
        opt.address = number(opt.operands[0]);
    if (c == Command::Fill || c == Command::WriteWord) {
        opt.value = number(opt.operands.back());
        const uint32_t max = opt.mode16 ? 0xFFFF : 0xFF;
        if (opt.value > max)
            throw UsageError{"la valeur « " + opt.operands.back() + " » dépasse $" + hex(max, opt.mode16 ? 4 : 2)
                             + (opt.mode16 ? " en organisation 16 bits." : " en organisation 8 bits.")};
    }
    if (c == Command::EraseWord && !kMemoryTypes[opt.type].hasErase)
        throw UsageError{std::string("la ") + kMemoryTypes[opt.type].name + " n'a pas d'effacement de case (ERASE)."};
    return opt;
}

// The bar drawn over the last line of a terminal during whole-memory work.
class TerminalProgress : public ProgressBar {
public:
    explicit TerminalProgress(bool enabled) : enabled_(enabled) {}

    void showProgress() override
    {
        shown_ = -1;
        setProgress(0);
    }
    void setProgress(int position) override
    {
        if (!enabled_ || position == shown_)
            return;
        shown_ = position;
        constexpr int width = 40;
        const int filled = position * width / 100;
        std::string bar(static_cast<size_t>(filled), '#');
        bar.append(static_cast<size_t>(width - filled), '.');
        std::fprintf(stderr, "\r[%s] %3d %%", bar.c_str(), position);
        std::fflush(stderr);
    }
    void hideProgress() override
    {
        if (!enabled_)
            return;
        std::fprintf(stderr, "\r%*s\r", 48, "");
        std::fflush(stderr);
    }

private:
    bool enabled_;
    int shown_ = -1;
};

struct Outcome {
    int code = 0;              // result code of the programmer, or a difference count
    std::vector<std::string> lines;
};

// Reads words 0..WordCount-1 as ReadAll and CompareAll do, with the bar.
// Into `into` when given, else counting the words that differ from `against`.
int readWords(Programmer& p, ProgressBar& bar, int32_t* into, const int32_t* against)
{
    const int count = p.geo.WordCount;
    int differences = 0;
    bar.showProgress();
    for (int i = 0; i < count; ++i) {
        bar.setProgress((i + 1) * 100 / count);
        const int word = p.engine.ReadWord(i, p.geo.AddressBits, p.geo.WordBits);
        if (word < 0) {
            bar.hideProgress();
            return word;
        }
        if (into)
            into[i] = word;
        else if (word != against[i])
            ++differences;
    }
    bar.hideProgress();
    return differences;
}

// Writing commands run between EWEN and EWDS, so that the memory is left locked.
template <typename Write>
int unlocked(Programmer& p, Write write)
{
    const int unlock = p.engine.SendInstruction(instruction::EWEN, p.geo.AddressBits, 0, p.geo.Mode16);
    if (unlock < 0)
        return unlock;
    const int r = write();
    const int lock = p.engine.SendInstruction(instruction::EWDS, p.geo.AddressBits, 0, p.geo.Mode16);
    return r < 0 ? r : lock < 0 ? lock : r;
}

Outcome run(Programmer& p, const Options& opt, TerminalProgress& bar)
{
    Outcome o;
    const Geometry& g = p.geo;
    const int a = static_cast<int>(opt.address > 0x7FFFFFFF ? 0x7FFFFFFF : opt.address);
    const bool oneWord = opt.command->command == Command::ReadWord || opt.command->command == Command::WriteWord
                         || opt.command->command == Command::EraseWord;
    if (oneWord && a >= g.WordCount) {
        o.code = result::OutOfRange;
        return o;
    }
    switch (opt.command->command) {
    case Command::Read:
        o.code = readWords(p, bar, p.buf.Buffer.data(), nullptr);
        if (o.code == 0)
            o.lines.push_back(messages::readAll());
        break;
    case Command::Verify:
        o.code = readWords(p, bar, nullptr, p.buf.Buffer.data());
        if (o.code >= 0)
            o.lines.push_back(messages::compare(o.code));
        break;
    case Command::Write:
        o.code = unlocked(p, [&] { return p.engine.WriteAll(g.AddressBits, g.WordBits, p.buf.Buffer.data(), g.WordCount); });
        if (o.code == 0)
            o.lines.push_back(messages::writeAll());
        break;
    case Command::Erase:
        o.code = unlocked(p, [&] { return p.engine.SendInstruction(instruction::ERAL, g.AddressBits, 0, g.Mode16); });
        if (o.code == 0)
            o.lines.push_back(messages::eraseAll());
        break;
    case Command::Fill:
        o.code = unlocked(p, [&] { return p.engine.WriteAllSame(g.AddressBits, g.WordBits, static_cast<int>(opt.value)); });
        if (o.code == 0)
            o.lines.push_back(messages::fill(static_cast<int>(opt.value), g.Mode16));
        break;
    case Command::ReadWord:
        o.code = p.engine.ReadWord(a, g.AddressBits, g.WordBits);
        if (o.code >= 0)
            o.lines.push_back(messages::readCellPrefix(a) + messages::data(o.code, g.Mode16));
        break;
    case Command::WriteWord:
        o.code = unlocked(p, [&] { return p.engine.WriteWord(g.AddressBits, a, g.WordBits, static_cast<int>(opt.value)); });
        if (o.code == 0)
            o.lines.push_back(messages::writeCell(static_cast<int>(opt.value), a, g.Mode16));
        break;
    case Command::EraseWord:
        o.code = unlocked(p, [&] { return p.engine.SendInstruction(instruction::ERASE, g.AddressBits, a, g.Mode16); });
        if (o.code == 0)
            o.lines.push_back(messages::eraseCell(a));
        break;
    case Command::Unlock:
        o.code = p.engine.SendInstruction(instruction::EWEN, g.AddressBits, 0, g.Mode16);
        if (o.code == 0)
            o.lines.push_back(messages::unlocked());
        break;
    case Command::Lock:
        o.code = p.engine.SendInstruction(instruction::EWDS, g.AddressBits, 0, g.Mode16);
        if (o.code == 0)
            o.lines.push_back(messages::locked());
        break;
    case Command::Lines: {
        const int busy = p.port.ReadBusy();
        const int dataOut = p.port.ReadDO();
        o.lines.push_back(messages::outputs(dataOut, busy));
        break;
    }
    case Command::Ports: break; // answered before any port is taken
    }
    return o;
}

QString fileName(const std::string& path)
{
    return QFile::decodeName(path.c_str());
}

// Fills the buffer entries the file covers, as the window's load does.
bool loadFile(const std::string& path, bool mode16, int32_t* buffer, std::string& message)
{
    QFile file(fileName(path));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const bool text = endsWithTxt(path);
    QByteArray data;
    if (text) {
        // Only the first 4096 digits count; stop reading once they are in.
        int digits = 0;
        while (digits < 4096 && !file.atEnd()) {
            const QByteArray chunk = file.read(65536);
            if (chunk.isEmpty())
                break;
            for (char c : chunk)
                if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'))
                    ++digits;
            data += chunk;
        }
    } else {
        data = file.read(2048);
    }
    if (file.error() != QFileDevice::NoError)
        return false;

    const auto* bytes = reinterpret_cast<const uint8_t*>(data.constData());
    const size_t size = static_cast<size_t>(data.size());
    message = "\"" + path + "\" ouvert => ";
    if (text) {
        const int n = readHexText(bytes, size, buffer, mode16);
        if (n == 0) {
            message += "pas d'octet lu.";
        } else if (n == 1) {
            message += "1/2 octet lu.";
        } else if (n == 2) {
            message += "un seul octet lu.";
        } else {
            std::string count = std::to_string(n / 2);
            if (n % 2)
                count += ",5";
            message += count + " octets lus.";
        }
    } else {
        const int n = readBinary(bytes, size, buffer, mode16);
        message += std::to_string(n) + (n >= 2 ? " octets lus." : " octet lu.");
    }
    return true;
}

std::string formatName(const std::string& path)
{
    return endsWithTxt(path) ? ".TXT" : ".BIN";
}

int exitStatus(int code)
{
    return code >= -6 && code <= -1 ? -code : kExitSoftware;
}

} // namespace

int main(int argc, char** argv)
{
    Options opt;
    try {
        opt = parseArguments(argc, argv);
    } catch (const UsageError& e) {
        complain("velkor-cli : " + e.message);
        complain("Essayez « velkor-cli --help ».");
        return kExitUsage;
    }
    if (opt.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }

    Geometry geo;
    geo.UpdateGeometry(opt.type, opt.mode16);
    BufferState buf;
    if (!opt.mode16)
        buf.Buffer.fill(0xFF); // the blank buffer as the 8-bit view shows it

    const Command command = opt.command->command;
    const std::string path = opt.operands.empty() ? std::string() : opt.operands[0];
    if (command == Command::Write || command == Command::Verify) {
        std::string loaded;
        if (!loadFile(path, opt.mode16, buf.Buffer.data(), loaded)) {
            complain("Ouverture du fichier " + formatName(path) + " impossible !");
            return kExitNoInput;
        }
        say(loaded);
    }
    // Opened before the memory is read, committed only after a complete read:
    // a failure leaves any existing file as it was.
    std::unique_ptr<QSaveFile> output;
    if (command == Command::Read) {
        output = std::make_unique<QSaveFile>(fileName(path));
        if (!output->open(QIODevice::WriteOnly)) {
            complain("Enregistrement du fichier " + formatName(path) + " impossible !");
            return kExitCantCreate;
        }
    }

    std::string error;
    std::unique_ptr<Programmer> built = createProgrammer(error);
    if (!built) {
        complain(error);
        return kExitUsage;
    }
    Programmer& p = *built;
    p.geo = geo;
    p.buf = buf;
    TerminalProgress bar(isatty(STDERR_FILENO));
    p.engine.setProgressBar(&bar);

    if (command == Command::Ports) {
        const std::string usb = p.raw->describePort(lines::USB);
        say(usb.empty() ? "usb : aucun CH341A n'est branché" : "usb : " + usb);
        return 0;
    }
    static constexpr uint16_t bases[] = {lines::LPT1, lines::LPT2, lines::LPT3, lines::USB};
    if (!p.port.DetectPort(bases[opt.portNumber - 1])) {
        const std::string reason = p.raw->refusal();
        complain(opt.portNumber == 4 ? "Le programmateur USB est indisponible !" + (reason.empty() ? "" : " (" + reason + ")")
                                     : "Le port parallèle LPT" + std::to_string(opt.portNumber) + " est indisponible !");
        return exitStatus(result::NoPort);
    }
    p.port.PowerOn();
    const Outcome outcome = run(p, opt, bar);
    // Every line low, supply off, and the port given back.
    p.port.DetectPort(p.port.PortBase);
    p.port.Deactivate();

    if (outcome.code < 0) {
        complain(resultMessage(outcome.code));
        return exitStatus(outcome.code);
    }
    for (const std::string& line : outcome.lines)
        say(line);
    if (command == Command::Verify && outcome.code > 0)
        return kExitDifferences;
    if (command == Command::Read) {
        const bool text = endsWithTxt(path);
        const int32_t* words = p.buf.Buffer.data();
        bool written;
        if (text) {
            const std::string out = writeHexText(words, geo.WordCount, geo.Mode16);
            written = output->write(out.data(), static_cast<qint64>(out.size())) == static_cast<qint64>(out.size());
        } else {
            const std::vector<uint8_t> out = writeBinary(words, geo.WordCount, geo.Mode16);
            written = output->write(reinterpret_cast<const char*>(out.data()), static_cast<qint64>(out.size()))
                      == static_cast<qint64>(out.size());
        }
        if (!written || !output->commit()) {
            complain("Enregistrement du fichier " + formatName(path) + " impossible !");
            return kExitCantCreate;
        }
        say("Fichier \"" + path + "\" enregistré.");
    }
    return 0;
}
