/*
 * Keeps the window's position, the selections, the file name, the port and the supply state
 * between runs in one QSettings store, along with the USB boards the user has allowed. At
 * start-up, load() drops what is missing or of the wrong type, then resolve() applies the ranges
 * and defaults; save() writes the values back. Opening the store reads its file, so
 * storeReadable() has to be asked before openStore(), and storeReplaceable() before save() or
 * purge(), which don't ask it themselves. boardAllowed() and allowBoard() do their own check and
 * open the store for a single call.
 */
#include "ui/Settings.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QVariant>

#include <cstdio>
#include <limits>
#include "commands/PortChoice.h"
#include "files/SafeSave.h"

#include "ui/Desktop.h"

namespace settings {
namespace {

// An integer value: a number, or a text that is a whole decimal integer
// (the INI store gives every value back as text).
std::optional<int> readInt(const QSettings& store, const char* key)
{
    const QVariant v = store.value(QLatin1String(key));
    switch (v.metaType().id()) {
    case QMetaType::Int: return v.toInt();
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort: {
        bool ok = false;
        const qlonglong n = v.toLongLong(&ok);
        // A stored 3000000000 fits qlonglong but not int: it counts as absent instead of wrapping
        // to a negative setting.
        if (!ok || n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max())
            return std::nullopt;
        return int(n);
    }
    case QMetaType::QString: {
        const QString text = v.toString().trimmed();
        bool ok = false;
        // Surrounding spaces are already gone, so " 4 " gives 4, while "4x", "0x10" and a number
        // too large for int leave ok false.
        const int n = text.toInt(&ok, 10);
        if (!ok || text.isEmpty())
            return std::nullopt;
        return n;
    }
    default: return std::nullopt;
    }
}

std::optional<QString> readString(const QSettings& store, const char* key)
{
    const QVariant v = store.value(QLatin1String(key));
    // A missing key gives an invalid QVariant, which fails this test too. So does a hand-written
    // INI value with an unquoted comma, which QSettings reads as a string list.
    if (v.metaType().id() != QMetaType::QString)
        return std::nullopt;
    return v.toString();
}

std::optional<int> inRange(int value, int low, int high)
{
    // Both bounds are accepted.
    if (value < low || value > high)
        return std::nullopt;
    return value;
}

} // namespace

QString storeFile()
{
    // A store of another name in the same place, which nobody writes: its
    // file name gives ours without opening ours.
    const QSettings probe(QSettings::NativeFormat, QSettings::UserScope, QLatin1String(kOrganisation),
                          QLatin1String(kApplication) + QLatin1String("-chemin"));
    const QFileInfo probed(probe.fileName());
    // Only the folder and the suffix come from the probe: "Velkor-chemin.conf" leads to
    // "Velkor.conf" beside it.
    return probed.dir().filePath(QLatin1String(kApplication) + QLatin1Char('.') + probed.suffix());
}

namespace {
bool refuse(const char* why, const char* consequence)
{
    // The fileShown() without argument works from storeFile(), so the message can name the store
    // without opening it.
    std::fprintf(stderr, "velkor : « %s » %s : %s\n", qPrintable(fileShown()), why, consequence);
    return false;
}
}

bool storeReadable()
{
    switch (files::targetKind(QFile::encodeName(storeFile()).toStdString())) {
    case files::TargetKind::Missing:
    case files::TargetKind::Regular:
    // Reading leaves the other names of a hard-linked file alone, so it is accepted here although
    // storeReplaceable() refuses it.
    case files::TargetKind::HardLinked:
    case files::TargetKind::Unreachable: return true;
    case files::TargetKind::Loop: return refuse("est une boucle de liens", "réglages par défaut.");
    default: return refuse("n'est pas un fichier ordinaire", "réglages par défaut.");
    }
}

bool storeReplaceable()
{
    switch (files::targetKind(QFile::encodeName(storeFile()).toStdString())) {
    case files::TargetKind::Missing:
    case files::TargetKind::Regular:
    case files::TargetKind::Unreachable: return true;
    case files::TargetKind::HardLinked:
        return refuse("a plusieurs noms (liens physiques)", "réglages non enregistrés.");
    case files::TargetKind::Loop: return refuse("est une boucle de liens", "réglages non enregistrés.");
    default: return refuse("n'est pas un fichier ordinaire", "réglages non enregistrés.");
    }
}

std::unique_ptr<QSettings> openStore()
{
    auto store = std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                             QLatin1String(kOrganisation), QLatin1String(kApplication));
    // Only our own values: not the organisation-wide file, not the system's.
    store->setFallbacksEnabled(false);
    return store;
}

Stored load(QSettings& store)
{
    Stored s;
    s.xOrigine = readInt(store, kXOrigine);
    s.yOrigine = readInt(store, kYOrigine);
    s.mode = readInt(store, kMode);
    s.typeMemoire = readInt(store, kTypeMemoire);
    s.typeFichier = readInt(store, kTypeFichier);
    s.nomFichier = readString(store, kNomFichier);
    s.portActif = readInt(store, kPortActif);
    if (s.portActif) {
        // Any integer other than 0 means on; an unreadable value leaves the state absent, which
        // resolve() takes as off.
        if (const std::optional<int> on = readInt(store, kAlimentationOn))
            s.alimentationOn = *on != 0;
    }
    return s;
}

int clampX(int x, int screenWidth)
{
    // On a screen 1920 wide, -200 stays, -201 becomes 0 and 1900 becomes 1880, so the window's
    // left edge is at least 40 pixels inside the right border.
    if (x < -200)
        return 0;
    if (x > screenWidth - 40)
        return screenWidth - 40;
    return x;
}

int clampY(int y, int screenHeight)
{
    // Less room is left above the screen than clampX() leaves beside it: -20 stays, -21 becomes 0.
    if (y < -20)
        return 0;
    if (y > screenHeight - 40)
        return screenHeight - 40;
    return y;
}

std::optional<int> acceptMode(int value)
{
    return inRange(value, 0, 1);
}
std::optional<int> acceptMemoryType(int value)
{
    return inRange(value, 0, 8);
}
std::optional<int> acceptFileType(int value)
{
    return inRange(value, 0, 1);
}
std::optional<int> acceptPort(int value)
{
    // A stored port restores its item; "A&ucun" and unknown values restore none.
    const int index = portchoice::indexOfStored(value);
    // The test for a negative index must come first, as it keeps kItems from being read out of
    // bounds.
    if (index < 0 || portchoice::kItems[index].port == 0)
        return std::nullopt;
    // This is the item's position, not the stored number: a stored 4 gives 3.
    return index;
}

int storedPort(int item)
{
    return portchoice::storedOf(item);
}

Restored resolve(const Stored& stored, QSize screen, QSize window)
{
    Restored r;
    // The centred position is the default for each axis separately: an 800-wide window on a
    // 1920-wide screen starts at 560 unless an X was stored.
    r.x = (screen.width() - window.width()) / 2;
    r.y = (screen.height() - window.height()) / 2;
    if (stored.xOrigine)
        r.x = clampX(*stored.xOrigine, screen.width());
    if (stored.yOrigine)
        r.y = clampY(*stored.yOrigine, screen.height());
    if (stored.mode)
        r.mode = acceptMode(*stored.mode).value_or(r.mode);
    if (stored.typeMemoire)
        r.typeMemoire = acceptMemoryType(*stored.typeMemoire).value_or(r.typeMemoire);
    if (stored.typeFichier)
        r.typeFichier = acceptFileType(*stored.typeFichier).value_or(r.typeFichier);
    if (stored.nomFichier)
        r.nomFichier = *stored.nomFichier;
    if (stored.portActif)
        r.port = acceptPort(*stored.portActif);
    // Switching the supply on needs a port: without one it does nothing.
    r.powerOn = r.port.has_value() && stored.alimentationOn.value_or(false);
    return r;
}

void save(QSettings& store, const ToStore& values)
{
    store.setValue(QLatin1String(kXOrigine), values.xOrigine);
    store.setValue(QLatin1String(kYOrigine), values.yOrigine);
    store.setValue(QLatin1String(kMode), values.mode);
    store.setValue(QLatin1String(kTypeMemoire), values.typeMemoire);
    store.setValue(QLatin1String(kTypeFichier), values.typeFichier);
    store.setValue(QLatin1String(kNomFichier), values.nomFichier);
    // Written as it comes: the caller has already turned the item into its stored number with
    // storedPort().
    store.setValue(QLatin1String(kPortActif), values.portActif);
    // Stored as a number because load() reads it back with readInt(), which would refuse the text
    // "true".
    store.setValue(QLatin1String(kAlimentationOn), values.alimentationOn ? 1 : 0);
    store.sync();
}

void purge(QSettings& store)
{
    // The emptied store is flushed before its file is removed; a change still pending would be
    // written later and bring the file back.
    store.clear();
    store.sync();
    // Our file goes, not even left empty. The organisation's folder is not
    // ours alone: it stays, empty or not.
    const QFileInfo file(store.fileName());
    // Where the native store is not a file, as with the Windows registry, clearing it is all there
    // is to do.
    if (store.format() == QSettings::NativeFormat && file.isFile())
        QFile::remove(file.filePath());
}

namespace {
QString consentKey(const QString& group, const QString& serial)
{
    // QSettings takes the slash as a group separator, so the serial numbers of one model sit
    // together under its group.
    return group + QLatin1Char('/') + serial;
}
}

bool boardAllowed(const QString& group, const QString& serial)
{
    // The check comes before openStore(), which would already read the file.
    if (serial.isEmpty() || !storeReadable())
        return false;
    return openStore()->value(consentKey(group, serial)).toString() == QLatin1String("oui");
}

void allowBoard(const QString& group, const QString& serial)
{
    // Every kind of file storeReplaceable() accepts is also accepted by storeReadable(), so this
    // one check covers the opening as well.
    if (serial.isEmpty() || !storeReplaceable())
        return;
    const std::unique_ptr<QSettings> store = openStore();
    store->setValue(consentKey(group, serial), QStringLiteral("oui"));
    store->sync();
}

QString fileShown(const QSettings& store)
{
    return desktop::homeRelative(store.fileName());
}

QString fileShown()
{
    return desktop::homeRelative(storeFile());
}

} // namespace settings
