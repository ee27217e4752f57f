#include "cli/DataFiles.h"
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <unistd.h>
#include <vector>
#include "files/FileCommands.h"

namespace {
bool isStandard(const Options& options)
{
    return options.path == "-";
}

QString fileName(const Options& options)
{
    return QFile::decodeName(options.path.c_str());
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

bool loadDataFile(const Options& options, int32_t* buffer, DataSize& size, std::string& message)
{
    files::LoadedData loaded;
    if (isStandard(options)) {
        QFile in;
        if (in.open(STDIN_FILENO, QIODevice::ReadOnly | QIODevice::Unbuffered))
            loaded = files::loadBufferDevice(in, buffer, options.mode16, fileType(options));
    } else {
        loaded = files::loadBufferPath(fileName(options), buffer, options.mode16, fileType(options));
    }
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
    return isStandard(options) || files::canSaveTo(fileName(options));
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
        return files::saveBufferFile(fileName(options), buffer, wordCount, options.mode16, fileType(options));
    std::fflush(stdout);
    QFile out;
    return out.open(STDOUT_FILENO, QIODevice::WriteOnly | QIODevice::Unbuffered)
           && files::saveBufferDevice(out, buffer, wordCount, options.mode16, fileType(options));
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
    const QFileInfo file(fileName(options));
    const QFileInfo backup(QFile::decodeName(options.backup.c_str()));
    if (file.exists() && backup.exists())
        return file.canonicalFilePath() == backup.canonicalFilePath();
    return file.absoluteFilePath() == backup.absoluteFilePath();
}
