#include "cli/DataFiles.h"
#include <unistd.h>
#include "files/FileCommands.h"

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

bool saveDataFile(const Options& options, const int32_t* buffer, int wordCount)
{
    if (!isStandard(options))
        return files::saveBufferTo(options.path, buffer, wordCount, options.mode16, fileType(options));
    return std::fflush(stdout) == 0
           && files::saveBufferToDescriptor(STDOUT_FILENO, buffer, wordCount, options.mode16, fileType(options));
}
