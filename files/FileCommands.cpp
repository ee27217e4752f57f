#include "files/FileCommands.h"
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>
#include <vector>
#include "files/BufferFormats.h"

namespace files {

const char* const kOpenTitle = " Charger le buffer depuis un fichier :";
const char* const kSaveTitle = " Enregistrer le buffer dans un fichier :";

namespace {
bool isBinary(int fileType)
{
    return fileType == kBinaryFile;
}

QString extension(int fileType)
{
    return isBinary(fileType) ? QStringLiteral(".BIN") : QStringLiteral(".TXT");
}

std::string utf8(const QString& text)
{
    return text.toStdString();
}

// The target exists but is a device or a pipe: it cannot be replaced by a
// rename (and must not be), so it is written in place.
bool writeInPlace(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    const bool written = file.write(bytes) == bytes.size() && file.flush();
    file.close();
    return written && file.error() == QFileDevice::NoError;
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    const QFileInfo info(path);
    if (info.exists() && !info.isFile() && !info.isDir())
        return writeInPlace(path, bytes);
    // A temporary file beside the target, renamed over it only when complete:
    // a full disk or a removed medium leaves the previous file whole.
    QSaveFile file(path);
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

// Feeds the device to `sink` in chunks until the sink has enough (returns
// false), the end of the file or a read error. Reads block, so a pipe is read
// until its writer closes it, never only as far as what has arrived so far.
// False when the device fails before giving any byte.
template <typename Sink>
bool readDevice(QIODevice& device, qint64 chunkSize, Sink&& sink)
{
    std::vector<char> chunk(static_cast<size_t>(chunkSize));
    bool gotAny = false;
    for (;;) {
        const qint64 got = device.read(chunk.data(), chunkSize);
        if (got < 0)
            return gotAny;
        if (got == 0)
            return true;
        gotAny = true;
        if (!sink(reinterpret_cast<const uint8_t*>(chunk.data()), static_cast<size_t>(got)))
            return true;
    }
}

QByteArray encode(const int32_t* buffer, int wordCount, bool mode16, int fileType)
{
    if (isBinary(fileType)) {
        const std::vector<uint8_t> data = writeBinary(buffer, wordCount, mode16);
        return QByteArray(reinterpret_cast<const char*>(data.data()), static_cast<qsizetype>(data.size()));
    }
    const std::string text = writeHexText(buffer, wordCount, mode16);
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

// `lookBeyond`: keep reading past the cut until one more byte or digit shows.
LoadedData load(QIODevice& device, int32_t* buffer, bool mode16, int fileType, bool lookBeyond)
{
    // Everything is read before the buffer is touched, so a file that cannot
    // be read changes nothing.
    LoadedData loaded;
    if (isBinary(fileType)) {
        std::vector<uint8_t> bytes;
        bytes.reserve(kMaxFileBytes);
        const bool ok = readDevice(device, kMaxFileBytes, [&](const uint8_t* data, size_t size) {
            const size_t room = kMaxFileBytes - bytes.size();
            bytes.insert(bytes.end(), data, data + (size < room ? size : room));
            if (size > room)
                loaded.beyond = true;
            return bytes.size() < static_cast<size_t>(kMaxFileBytes) || (lookBeyond && !loaded.beyond);
        });
        if (!ok)
            return loaded;
        loaded.taken = readBinary(bytes.data(), bytes.size(), buffer, mode16);
        return loaded;
    }
    std::vector<uint8_t> digits;
    digits.reserve(kMaxHexDigits + 1);
    const bool ok = readDevice(device, 16384, [&](const uint8_t* data, size_t size) {
        collectHexDigits(data, size, digits, kMaxHexDigits + 1);
        if (digits.size() > static_cast<size_t>(kMaxHexDigits))
            loaded.beyond = true;
        return digits.size() < static_cast<size_t>(kMaxHexDigits) || (lookBeyond && !loaded.beyond);
    });
    if (!ok)
        return loaded;
    if (loaded.beyond)
        digits.pop_back();
    placeHexDigits(digits.data(), digits.size(), buffer, mode16);
    loaded.taken = static_cast<int>(digits.size());
    return loaded;
}
}

QString preparedFileName(const QString& name, int fileType)
{
    QString f = name;
    if (f.size() > 4) {
        const QString tail = f.right(4);
        if (tail.compare(QLatin1String(".BIN"), Qt::CaseInsensitive) == 0
            || tail.compare(QLatin1String(".TXT"), Qt::CaseInsensitive) == 0)
            f.chop(4);
    }
    return f + extension(fileType);
}

void prepareDialog(FileDialog& dialog, int fileType)
{
    dialog.setFileName(preparedFileName(dialog.fileName(), fileType));
    dialog.setDefaultExtension(extension(fileType));
    dialog.setFilter(isBinary(fileType) ? QStringLiteral("Fichiers binaires (*.BIN) |*.BIN")
                                        : QStringLiteral("Fichiers textes hexa (*.TXT) |*.TXT"));
}

std::string binaryCountText(int bytes)
{
    return std::to_string(bytes) + (bytes >= 2 ? " octets lus." : " octet lu.");
}

std::string hexCountText(int digits)
{
    switch (digits) {
    case 0: return "pas d'octet lu.";
    case 1: return "1/2 octet lu.";
    case 2: return "un seul octet lu.";
    default: break;
    }
    // Plain digits, no grouping, and the decimal separator of the user's locale.
    QString count = QLocale::c().toString(digits / 2.0, 'g', 15);
    count.replace(QLatin1Char('.'), QLocale().decimalPoint());
    return utf8(count) + " octets lus.";
}

bool saveBytes(const QString& path, const QByteArray& bytes)
{
    return writeFile(path, bytes);
}

bool canSaveTo(const QString& path)
{
    const QFileInfo info(path);
    if (info.isDir())
        return false;
    if (info.exists())
        return true;
    return info.absoluteDir().exists();
}

bool saveBufferFile(const QString& path, const int32_t* buffer, int wordCount, bool mode16, int fileType)
{
    return writeFile(path, encode(buffer, wordCount, mode16, fileType));
}

bool saveBufferDevice(QIODevice& device, const int32_t* buffer, int wordCount, bool mode16, int fileType)
{
    const QByteArray bytes = encode(buffer, wordCount, mode16, fileType);
    if (device.write(bytes) != bytes.size())
        return false;
    auto* file = qobject_cast<QFileDevice*>(&device);
    return !file || (file->flush() && file->error() == QFileDevice::NoError);
}

LoadedData loadBufferDevice(QIODevice& device, int32_t* buffer, bool mode16, int fileType)
{
    return load(device, buffer, mode16, fileType, true);
}

LoadedData loadBufferPath(const QString& path, int32_t* buffer, bool mode16, int fileType)
{
    QFile file(path);
    if (QFileInfo(path).isDir() || !file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return {};
    return load(file, buffer, mode16, fileType, true);
}

int loadBufferFile(const QString& path, int32_t* buffer, bool mode16, int fileType)
{
    // Checked before opening: opening a pipe waits for a writer.
    if (!QFileInfo(path).isFile())
        return -1;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    return load(file, buffer, mode16, fileType, false).taken;
}

bool BoutonEnregistrerFichierClick(Programmer& p, CommandView& view, FileDialog& ODouvrir, FileDialog& SDsauver,
                                   int CBtypeF)
{
    SDsauver.setTitle(QString::fromUtf8(kSaveTitle));
    prepareDialog(SDsauver, CBtypeF);
    if (!SDsauver.exec()) {
        view.setStatus("Enregistrement du buffer annulé !");
        return false;
    }
    const QString path = SDsauver.fileName();
    const bool saved = saveBufferFile(path, p.buf.Buffer.data(), p.geo.WordCount, p.geo.Mode16, CBtypeF);
    if (saved)
        view.setStatus("Fichier \"" + utf8(path) + "\" enregistré.");
    else
        view.setStatus(isBinary(CBtypeF) ? "Enregistrement du fichier .BIN impossible !"
                                         : "Enregistrement du fichier .TXT impossible !");
    ODouvrir.setFileName(path);
    return saved;
}

void BoutonOuvrirFichierClick(Programmer& p, CommandView& view, FileDialog& ODouvrir, FileDialog& SDsauver, int CBtypeF)
{
    ODouvrir.setTitle(QString::fromUtf8(kOpenTitle));
    prepareDialog(ODouvrir, CBtypeF);
    if (!ODouvrir.exec()) {
        view.setStatus("Impossible d'ouvrir le fichier, chargement annulé !");
        return;
    }
    openChosenFile(p, view, ODouvrir, SDsauver, CBtypeF, ODouvrir.fileName());
}

int fileTypeFor(const QString& path)
{
    return path.endsWith(QLatin1String(".txt"), Qt::CaseInsensitive) ? kHexTextFile : kBinaryFile;
}

void openChosenFile(Programmer& p, CommandView& view, FileDialog& ODouvrir, FileDialog& SDsauver, int CBtypeF,
                    const QString& path)
{
    ODouvrir.setFileName(path);
    SDsauver.setFileName(path);
    const int n = loadBufferFile(path, p.buf.Buffer.data(), p.geo.Mode16, CBtypeF);
    if (n < 0) {
        view.setStatus(isBinary(CBtypeF) ? "Ouverture du fichier .BIN impossible !"
                                         : "Ouverture du fichier .TXT impossible !");
        return;
    }
    view.setStatus("\"" + utf8(path) + "\" ouvert => " + (isBinary(CBtypeF) ? binaryCountText(n) : hexCountText(n)));
    view.refreshGrid();
}
}
