#include "cli/DataFiles.h"
#include <sys/stat.h>
#include <cstdio>
#include <unistd.h>
#include <vector>
#include "files/FileCommands.h"
#include "microwire/MemoryTypes.h"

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
    switch (fileFormat(options)) {
    case FileFormat::Text: return files::kHexTextFile;
    case FileFormat::IntelHex: return files::kIntelHexFile;
    case FileFormat::SRecord: return files::kSRecordFile;
    default: return files::kBinaryFile;
    }
}

bool isRecords(const Options& options)
{
    const int type = fileType(options);
    return type == files::kIntelHexFile || type == files::kSRecordFile;
}

// Record files must keep within the memory.
int memoryBytes(const Options& options)
{
    return kMemoryTypes[options.type].capacityBits / 8;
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
    return files::formatWord(fileType(options));
}

bool loadDataFile(const Options& options, int32_t* buffer, DataSize& size, std::string& message, bool& endless)
{
    const files::LoadedData loaded = isStandard(options)
                                         ? files::loadBufferDescriptor(STDIN_FILENO, buffer, options.mode16,
                                                                       fileType(options), memoryBytes(options))
                                         : files::loadBufferFrom(options.path, buffer, options.mode16,
                                                                 fileType(options), memoryBytes(options));
    endless = loaded.endless;
    size.records = isRecords(options);
    if (!loaded.refused.empty()) {
        // Readable, but refused as data: checkDataSize says why.
        size.refused = loaded.refused;
        size.refusedLine = loaded.refusedLine;
        return true;
    }
    size.firstMissing = loaded.firstMissing;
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

bool saveDataFile(const Options& options, const int32_t* words, int wordCount)
{
    std::vector<int32_t> copy;
    const int32_t* buffer = words;
    if (swapped(options)) {
        copy.assign(words, words + wordCount);
        swapBytes(copy.data(), wordCount);
        buffer = copy.data();
    }
    if (!isStandard(options))
        return files::saveBufferTo(options.path, buffer, wordCount, options.mode16, fileType(options));
    return std::fflush(stdout) == 0
           && files::saveBufferToDescriptor(STDOUT_FILENO, buffer, wordCount, options.mode16, fileType(options));
}

bool canSaveBackup(const Options& options)
{
    return canSaveDataFile(backupFile(options));
}

bool saveBackup(const Options& options, const int32_t* buffer, int wordCount)
{
    return saveDataFile(backupFile(options), buffer, wordCount);
}

bool backupIsTheFileOperand(const Options& options)
{
    if (options.path.empty() || isStandard(options))
        return false;
    // The names as given, bytes and all: the same file under two names
    // (a link, "./x" and "x") is still the same file.
    if (options.path == options.backup)
        return true;
    struct stat file {};
    struct stat backup {};
    if (::stat(options.path.c_str(), &file) != 0 || ::stat(options.backup.c_str(), &backup) != 0)
        return false;
    return file.st_dev == backup.st_dev && file.st_ino == backup.st_ino;
}
