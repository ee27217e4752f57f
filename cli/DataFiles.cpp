#include "cli/DataFiles.h"
#include <sys/stat.h>
#include <climits>
#include <cstdio>
#include <unistd.h>
#include <vector>
#include "app/Composition.h"
#include "cli/ExitStatus.h"
#include "files/FileCommands.h"
#include "files/SafeSave.h"

// The file operand stays the bytes of argv from end to end: a name that is
// not UTF-8 (Latin-1 from an old USB stick, say) names the same file for
// open(2) and rename(2), never another one.

namespace {
bool isStandard(const Options& options)
{
    return options.path == "-";
}

int fileType(const Options& options)
{
    return isTextFile(options) ? files::kHexTextFile : files::kBinaryFile;
}

bool swapped(const Options& options)
{
    return options.lowByteFirst && options.mode16;
}

void swapBytes(int32_t* words, int count)
{
    for (int i = 0; i < count; ++i)
        words[i] = ((words[i] & 0xFF) << 8) | ((words[i] >> 8) & 0xFF);
}

Options backupFile(const Options& options)
{
    Options backup = options;
    backup.path = options.backup;
    backup.format = FileFormat::FromName;
    return backup;
}
}

const char* formatName(const Options& options)
{
    return isTextFile(options) ? ".TXT" : ".BIN";
}

bool loadDataFile(const Options& options, int32_t* buffer, DataSize& size, std::string& message, bool& endless)
{
    const files::LoadedData loaded = isStandard(options) ? files::loadBufferDescriptor(
                                         STDIN_FILENO, buffer, options.mode16, fileType(options))
                                                         : files::loadBufferFrom(options.path, buffer, options.mode16,
                                                                                 fileType(options));
    endless = loaded.endless;
    if (loaded.taken < 0)
        return false;
    if (swapped(options))
        swapBytes(buffer, 1024);
    const bool text = isTextFile(options);
    size.halfBytes = text ? loaded.taken : 2L * loaded.taken;
    size.beyond = loaded.beyond;
    message = "\"" + options.path + "\" ouvert => "
              + (text ? files::hexCountText(loaded.taken) : files::binaryCountText(loaded.taken));
    return true;
}

bool canSaveDataFile(const Options& options)
{
    return isStandard(options) || files::canSaveBufferTo(options.path);
}

bool isStreamOutput(const Options& options)
{
    return isStandard(options) || files::isStreamTarget(options.path);
}

namespace {
bool saveTo(const Options& options, const int32_t* words, int wordCount, bool replace)
{
    std::vector<int32_t> copy;
    const int32_t* buffer = words;
    if (swapped(options)) {
        copy.assign(words, words + wordCount);
        swapBytes(copy.data(), wordCount);
        buffer = copy.data();
    }
    if (!isStandard(options))
        return files::saveBufferTo(options.path, buffer, wordCount, options.mode16, fileType(options), replace);
    return std::fflush(stdout) == 0
           && files::saveBufferToDescriptor(STDOUT_FILENO, buffer, wordCount, options.mode16, fileType(options));
}

// Whether the open descriptor `fd` is the file `path` names.
bool isDescriptorOf(int fd, const std::string& path)
{
    struct stat open {};
    struct stat named {};
    return ::fstat(fd, &open) == 0 && ::stat(path.c_str(), &named) == 0 && open.st_dev == named.st_dev
           && open.st_ino == named.st_ino;
}

// Whether `path` is the file operand: the same name, the same file under
// another name, or the file standard input or output is.
bool isTheFileOperand(const Options& options, const std::string& path)
{
    if (options.path.empty() || path.empty())
        return false;
    if (!isStandard(options))
        return path == options.path || files::sameFile(path, options.path);
    return isDescriptorOf(options.command && options.command->first == Operand::Output ? STDOUT_FILENO : STDIN_FILENO,
                          path);
}
} // namespace

bool saveDataFile(const Options& options, const int32_t* words, int wordCount)
{
    return saveTo(options, words, wordCount, true);
}

bool canSaveBackup(const Options& options)
{
    return canSaveDataFile(backupFile(options));
}

bool saveBackup(const Options& options, const int32_t* buffer, int wordCount)
{
    return saveTo(backupFile(options), buffer, wordCount, false);
}

BackupRefusal backupRefusal(const Options& options)
{
    const std::string& backup = options.backup;
    const std::string start = "La sauvegarde \"" + backup + "\" ";
    const std::string nothing = " : rien n'a été écrit.";
    if (isTheFileOperand(options, backup))
        return {start + "remplacerait le fichier à écrire" + nothing, exitstatus::Usage};
    if (files::sameFile(backup, simulatedImagePath()))
        return {start + "remplacerait l'image de la mémoire simulée" + nothing, exitstatus::Usage};
    if (files::sameFile(backup, tracePath()))
        return {start + "remplacerait le fichier de trace" + nothing, exitstatus::Usage};
    // Run twice, a backup would hold what the first run wrote: the only copy
    // of the original is the one already there.
    struct stat st {};
    if (::lstat(backup.c_str(), &st) == 0)
        return {start + "existe déjà, et une sauvegarde ne remplace jamais un fichier" + nothing,
                exitstatus::CantCreate};
    if (!canSaveBackup(options)) {
        const std::string why = saveFailureReason(backup);
        return {"Enregistrement de la sauvegarde \"" + backup + "\" impossible" + nothing
                    + (why.empty() ? "" : "\n" + why),
                exitstatus::CantCreate};
    }
    return {};
}

std::string traceRefusal(const Options& options)
{
    const std::string trace = tracePath();
    if (trace.empty())
        return {};
    const std::string start = "Impossible de créer le fichier de trace \"" + trace + "\" : ";
    if (!options.backup.empty() && files::sameFile(trace, options.backup))
        return start + "c'est la sauvegarde.";
    if (isTheFileOperand(options, trace))
        return start + "c'est le fichier de la commande.";
    return {};
}

std::string saveFailureReason(const std::string& path)
{
    const std::string name = "\"" + path + "\"";
    // A name of more than 255 bytes, or a path of more than 4095.
    const size_t slash = path.find_last_of('/');
    const std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
    if (last.size() > NAME_MAX || path.size() >= PATH_MAX)
        return "Le nom " + name + " est trop long.";
    switch (files::targetKind(path)) {
    case files::TargetKind::HardLinked: return name + " a plusieurs noms (liens physiques) : il n'est pas remplacé.";
    case files::TargetKind::Directory: return name + " est un dossier.";
    case files::TargetKind::Loop: return name + " est une boucle de liens.";
    case files::TargetKind::Unreachable: return "Le dossier de " + name + " n'existe pas.";
    case files::TargetKind::Missing:
    case files::TargetKind::Regular: break;
    default: return name + " n'est pas un fichier ordinaire.";
    }
    return {};
}
