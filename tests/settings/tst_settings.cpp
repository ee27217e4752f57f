#include <QFileInfo>
#include <QScopeGuard>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>
#include <functional>
#include "ui/Settings.h"

using namespace settings;

namespace {

const QSize kScreen(1024, 768);
const QSize kWindow(622, 383);

// One field of the restored state, by name, for the tables below.
QVariant field(const Restored& r, const QString& name)
{
    if (name == "x")
        return r.x;
    if (name == "y")
        return r.y;
    if (name == "mode")
        return r.mode;
    if (name == "type")
        return r.typeMemoire;
    if (name == "file")
        return r.typeFichier;
    if (name == "name")
        return r.nomFichier;
    if (name == "port")
        return r.port ? QVariant(*r.port) : QVariant();
    if (name == "power")
        return r.powerOn;
    qFatal("no field %s", qPrintable(name));
}

} // namespace

class TstSettings : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void positionIsBroughtOnScreen_data();
    void positionIsBroughtOnScreen();
    void restoredValues_data();
    void restoredValues();
    void supplyIsReadOnlyWithAPortValue_data();
    void supplyIsReadOnlyWithAPortValue();
    void saveThenLoad();
    void portItemsKeepTheirStoredValues();
    void purgeLeavesDefaultsAndOtherProgramsAlone();
    void purgeRemovesTheFileNotTheFolder();
    void boardConsentBySerial();
    void storeFileKinds_data();
    void storeFileKinds();

private:
    // Writes `values`, then reads the store as the next start-up would: with
    // a fresh object, everything coming back from the file.
    Restored storeAndRestore(const QVariantMap& values, bool reopen);

    QTemporaryDir config_;
};

void TstSettings::initTestCase()
{
    QVERIFY(config_.isValid());
    QStandardPaths::setTestModeEnabled(true);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config_.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, config_.path());
}

void TstSettings::init()
{
    purge(*openStore());
}

Restored TstSettings::storeAndRestore(const QVariantMap& values, bool reopen)
{
    auto store = openStore();
    for (auto it = values.begin(); it != values.end(); ++it)
        store->setValue(it.key(), it.value());
    store->sync();
    if (reopen)
        store = openStore();
    return resolve(load(*store), kScreen, kWindow);
}

void TstSettings::positionIsBroughtOnScreen_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("screen");
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");

    QTest::newRow("far left and up") << -500 << 1024 << 0 << 0;
    QTest::newRow("-201") << -201 << 1024 << 0 << 0;
    QTest::newRow("-200") << -200 << 1024 << -200 << 0;
    QTest::newRow("-21") << -21 << 1024 << -21 << 0;
    QTest::newRow("-20") << -20 << 1024 << -20 << -20;
    QTest::newRow("0") << 0 << 1024 << 0 << 0;
    QTest::newRow("last position") << 984 << 1024 << 984 << 984;
    QTest::newRow("one past it") << 985 << 1024 << 984 << 984;
    QTest::newRow("far right and down") << 5000 << 1024 << 984 << 984;
    QTest::newRow("other screen") << 5000 << 1920 << 1880 << 1880;
}

void TstSettings::positionIsBroughtOnScreen()
{
    QFETCH(int, value);
    QFETCH(int, screen);
    QFETCH(int, x);
    QFETCH(int, y);
    QCOMPARE(clampX(value, screen), x);
    QCOMPARE(clampY(value, screen), y);
}

void TstSettings::restoredValues_data()
{
    QTest::addColumn<QVariantMap>("stored");
    QTest::addColumn<bool>("reopen");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QVariant>("expected");

    auto row = [](const char* name, const QVariantMap& stored, const char* field, const QVariant& expected) {
        QTest::newRow(name) << stored << true << QString::fromLatin1(field) << expected;
    };
    auto unsaved = [](const char* name, const QVariantMap& stored, const char* field, const QVariant& expected) {
        QTest::newRow(name) << stored << false << QString::fromLatin1(field) << expected;
    };

    // Defaults with an empty store: the window centred, 16 bits, 9346, binary, no port.
    row("x default", {}, "x", (1024 - 622) / 2);
    row("y default", {}, "y", (768 - 383) / 2);
    row("mode default", {}, "mode", 1);
    row("type default", {}, "type", 1);
    row("file default", {}, "file", 0);
    row("name default", {}, "name", QString("MEM93x6"));
    row("port default", {}, "port", QVariant());
    row("power default", {}, "power", false);

    row("X -500", {{"X_origine", -500}}, "x", 0);
    row("X -200", {{"X_origine", -200}}, "x", -200);
    row("X 5000", {{"X_origine", 5000}}, "x", 984);
    row("Y -21", {{"Y_origine", -21}}, "y", 0);
    row("Y -20", {{"Y_origine", -20}}, "y", -20);
    row("Y 5000", {{"Y_origine", 5000}}, "y", 728);

    row("mode 0 kept", {{"Mode_8_16_bits", 0}}, "mode", 0);
    row("mode 2 refused", {{"Mode_8_16_bits", 2}}, "mode", 1);
    row("mode -1 refused", {{"Mode_8_16_bits", -1}}, "mode", 1);
    row("type 0 kept", {{"Type_Memoire", 0}}, "type", 0);
    row("type 8 kept", {{"Type_Memoire", 8}}, "type", 8);
    row("type 9 refused", {{"Type_Memoire", 9}}, "type", 1);
    row("type -1 refused", {{"Type_Memoire", -1}}, "type", 1);
    row("file 1 kept", {{"Type_Fichier", 1}}, "file", 1);
    row("file 2 refused", {{"Type_Fichier", 2}}, "file", 0);
    row("port 0 kept", {{"Port_Actif", 0}}, "port", 0);
    row("port 2 kept", {{"Port_Actif", 2}}, "port", 2);
    row("port 3 is no port", {{"Port_Actif", 3}}, "port", QVariant());
    row("port 4 is the USB item", {{"Port_Actif", 4}}, "port", 3);
    row("port 5 refused", {{"Port_Actif", 5}}, "port", QVariant());
    row("port -1 refused", {{"Port_Actif", -1}}, "port", QVariant());
    row("name kept", {{"Nom_Fichier", "essai.bin"}}, "name", QString("essai.bin"));
    row("empty name kept", {{"Nom_Fichier", ""}}, "name", QString(""));
    row("numeric name kept", {{"Nom_Fichier", "1234"}}, "name", QString("1234"));

    // Stored with another type: as if absent.
    row("word for a type", {{"Type_Memoire", "huit"}}, "type", 1);
    row("word for X", {{"X_origine", "12px"}}, "x", (1024 - 622) / 2);
    row("word for Y", {{"Y_origine", "haut"}}, "y", (768 - 383) / 2);
    row("decimal fraction for the mode", {{"Mode_8_16_bits", "0.0"}}, "mode", 1);
    row("hexadecimal for a port", {{"Port_Actif", "0x1"}}, "port", QVariant());
    row("boolean for the file type", {{"Type_Fichier", true}}, "file", 0);
    row("list for the name", {{"Nom_Fichier", QStringList{"a", "b"}}}, "name", QString("MEM93x6"));
    row("number too large", {{"X_origine", "4294967296"}}, "x", (1024 - 622) / 2);
    unsaved("number for the name", {{"Nom_Fichier", 42}}, "name", QString("MEM93x6"));
    unsaved("text for the name", {{"Nom_Fichier", "42"}}, "name", QString("42"));
    unsaved("boolean for the mode", {{"Mode_8_16_bits", false}}, "mode", 1);
    unsaved("double for a type", {{"Type_Memoire", 3.0}}, "type", 1);
    unsaved("integer as such", {{"Type_Memoire", 3}}, "type", 3);
    unsaved("64-bit integer in range", {{"Type_Memoire", qlonglong(5)}}, "type", 5);
}

void TstSettings::restoredValues()
{
    QFETCH(QVariantMap, stored);
    QFETCH(bool, reopen);
    QFETCH(QString, field);
    QFETCH(QVariant, expected);
    QCOMPARE(::field(storeAndRestore(stored, reopen), field), expected);
}

void TstSettings::supplyIsReadOnlyWithAPortValue_data()
{
    QTest::addColumn<QVariantMap>("stored");
    QTest::addColumn<bool>("read");
    QTest::addColumn<bool>("powerOn");

    QTest::newRow("no port value") << QVariantMap{{"Alimentation_ON", 1}} << false << false;
    QTest::newRow("port value not a number")
        << QVariantMap{{"Port_Actif", "LPT1"}, {"Alimentation_ON", 1}} << false << false;
    QTest::newRow("LPT1, on") << QVariantMap{{"Port_Actif", 0}, {"Alimentation_ON", 1}} << true << true;
    QTest::newRow("LPT3, off") << QVariantMap{{"Port_Actif", 2}, {"Alimentation_ON", 0}} << true << false;
    QTest::newRow("non-zero is on") << QVariantMap{{"Port_Actif", 1}, {"Alimentation_ON", 7}} << true << true;
    QTest::newRow("no port chosen, on") << QVariantMap{{"Port_Actif", 3}, {"Alimentation_ON", 1}} << true << false;
    QTest::newRow("refused port, on") << QVariantMap{{"Port_Actif", -1}, {"Alimentation_ON", 1}} << true << false;
    QTest::newRow("word for the supply") << QVariantMap{{"Port_Actif", 0}, {"Alimentation_ON", "oui"}} << false
                                         << false;
}

void TstSettings::supplyIsReadOnlyWithAPortValue()
{
    QFETCH(QVariantMap, stored);
    QFETCH(bool, read);
    QFETCH(bool, powerOn);
    {
        auto store = openStore();
        for (auto it = stored.begin(); it != stored.end(); ++it)
            store->setValue(it.key(), it.value());
    }
    auto store = openStore();
    const Stored s = load(*store);
    QCOMPARE(s.alimentationOn.has_value(), read);
    QCOMPARE(resolve(s, kScreen, kWindow).powerOn, powerOn);
}

void TstSettings::saveThenLoad()
{
    ToStore values;
    values.xOrigine = -150;
    values.yOrigine = 37;
    values.mode = 0;
    values.typeMemoire = 8;
    values.typeFichier = 1;
    values.nomFichier = QStringLiteral("/home/moi/mes mémoires/copie 93C46, n°2.bin");
    values.portActif = 2;
    values.alimentationOn = true;
    save(*openStore(), values);

    auto store = openStore();
    const QStringList expectedKeys{"Alimentation_ON", "Mode_8_16_bits", "Nom_Fichier", "Port_Actif",
                                   "Type_Fichier",    "Type_Memoire",   "X_origine",   "Y_origine"};
    QStringList keys = store->allKeys();
    keys.sort();
    QCOMPARE(keys, expectedKeys);
    // The supply is kept as a number, 1 or 0, not as a word.
    QCOMPARE(store->value("Alimentation_ON").toString(), QString("1"));

    const Stored s = load(*store);
    QCOMPARE(s.xOrigine, std::optional<int>(-150));
    QCOMPARE(s.yOrigine, std::optional<int>(37));
    QCOMPARE(s.mode, std::optional<int>(0));
    QCOMPARE(s.typeMemoire, std::optional<int>(8));
    QCOMPARE(s.typeFichier, std::optional<int>(1));
    QCOMPARE(s.nomFichier, std::optional<QString>(values.nomFichier));
    QCOMPARE(s.portActif, std::optional<int>(2));
    QCOMPARE(s.alimentationOn, std::optional<bool>(true));

    // Shutdown with no port chosen and the supply off.
    values.portActif = 3;
    values.alimentationOn = false;
    save(*openStore(), values);
    store = openStore();
    QCOMPARE(store->value("Alimentation_ON").toString(), QString("0"));
    const Restored r = resolve(load(*store), kScreen, kWindow);
    QVERIFY(!r.port.has_value());
    QVERIFY(!r.powerOn);
}

void TstSettings::portItemsKeepTheirStoredValues()
{
    // Values stored before the USB item came keep their meaning; each item
    // comes back as itself.
    const int expected[5] = {0, 1, 2, 4, 3};
    for (int item = 0; item < 5; ++item) {
        const int stored = storedPort(item);
        QCOMPARE(stored, expected[item]);
        QCOMPARE(acceptPort(stored).value_or(4), item);
    }
}

void TstSettings::purgeLeavesDefaultsAndOtherProgramsAlone()
{
    ToStore values;
    values.xOrigine = 10;
    values.nomFichier = QStringLiteral("x.bin");
    values.portActif = 0;
    values.alimentationOn = true;
    save(*openStore(), values);
    {
        auto store = openStore();
        store->setValue("Fenetres/Extra", 5);
        QSettings sibling(QSettings::NativeFormat, QSettings::UserScope, "Ardenix", "Autre");
        sibling.setValue("Garde", 1);
        QSettings organisation(QSettings::NativeFormat, QSettings::UserScope, "Ardenix");
        organisation.setValue("Commun", 2);
        // Shared by every program of the organisation: not one of ours.
        organisation.setValue("X_origine", 77);
    }

    purge(*openStore());

    auto store = openStore();
    QVERIFY(store->allKeys().isEmpty());
    const Stored s = load(*store);
    QVERIFY(!s.xOrigine && !s.yOrigine && !s.mode && !s.typeMemoire && !s.typeFichier && !s.nomFichier && !s.portActif
            && !s.alimentationOn);
    const Restored r = resolve(s, kScreen, kWindow);
    QCOMPARE(r.x, (1024 - 622) / 2);
    QCOMPARE(r.mode, 1);
    QCOMPARE(r.typeMemoire, 1);
    QCOMPARE(r.nomFichier, QString("MEM93x6"));
    QVERIFY(!r.port);

    QSettings sibling(QSettings::NativeFormat, QSettings::UserScope, "Ardenix", "Autre");
    QCOMPARE(sibling.value("Garde").toInt(), 1);
    QSettings organisation(QSettings::NativeFormat, QSettings::UserScope, "Ardenix");
    QCOMPARE(organisation.value("Commun").toInt(), 2);
    // Our file is gone; the folder stays for the others.
    QVERIFY(!QFile::exists(store->fileName()));
    QVERIFY(QFile::exists(sibling.fileName()));
    QVERIFY(QFile::exists(organisation.fileName()));
}

void TstSettings::purgeRemovesTheFileNotTheFolder()
{
    QTemporaryDir config;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config.path());
    const auto restore = qScopeGuard(
        [this] { QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config_.path()); });
    const QString file = openStore()->fileName();
    QCOMPARE(file, config.filePath("Ardenix/Velkor.conf"));
    const QString folder = config.filePath("Ardenix");

    ToStore values;
    values.nomFichier = QStringLiteral("x.bin");
    save(*openStore(), values);
    QVERIFY(QFile::exists(file));
    purge(*openStore());
    QVERIFY(!QFile::exists(file));
    // The organisation's folder is left as it is, even empty.
    QVERIFY(QFileInfo(folder).isDir());
    QVERIFY(QDir(folder).isEmpty());

    // Purging again, with nothing there, is no error and creates nothing.
    purge(*openStore());
    QVERIFY(!QFile::exists(file));
    QVERIFY(QDir(folder).isEmpty());
    QVERIFY(load(*openStore()).xOrigine == std::nullopt);

    // A folder holding anything else stays, with what it holds.
    save(*openStore(), values);
    QFile other(config.filePath("Ardenix/notes.txt"));
    QVERIFY(other.open(QIODevice::WriteOnly));
    other.close();
    purge(*openStore());
    QVERIFY(!QFile::exists(file));
    QVERIFY(QFile::exists(other.fileName()));
}

using StoreSetup = std::function<void(const QString& file, const QString& folder)>;
Q_DECLARE_METATYPE(StoreSetup)

// A yes is kept by the board's serial number, under the key earlier versions
// used, beside the eight values and gone with them at a purge.
const QString kGroup = QStringLiteral("Cartes_FTDI");

void TstSettings::boardConsentBySerial()
{
    allowBoard(kGroup, QString());
    QVERIFY(!boardAllowed(kGroup, QString()));
    QVERIFY(openStore()->allKeys().isEmpty());
    allowBoard(kGroup, QStringLiteral("FT5XQ1"));
    QVERIFY(boardAllowed(kGroup, QStringLiteral("FT5XQ1")));
    QVERIFY(!boardAllowed(kGroup, QStringLiteral("FT5XQ2")));
    QCOMPARE(openStore()->value(QStringLiteral("Cartes_FTDI/FT5XQ1")).toString(), QStringLiteral("oui"));
    openStore()->setValue(QStringLiteral("Cartes_FTDI/OLD"), QStringLiteral("oui"));
    QVERIFY(boardAllowed(kGroup, QStringLiteral("OLD")));
    save(*openStore(), ToStore{});
    QVERIFY(boardAllowed(kGroup, QStringLiteral("FT5XQ1")));
    purge(*openStore());
    QVERIFY(!boardAllowed(kGroup, QStringLiteral("FT5XQ1")));
}

void TstSettings::storeFileKinds_data()
{
    QTest::addColumn<StoreSetup>("setup");
    QTest::addColumn<bool>("readable");
    QTest::addColumn<bool>("replaceable");
    QTest::addColumn<QString>("said"); // on stderr when refused

    auto link = [](const char* target) {
        return [target](const QString& file, const QString&) {
            QVERIFY(::symlink(target, QFile::encodeName(file).constData()) == 0);
        };
    };
    QTest::newRow("missing") << StoreSetup([](const QString&, const QString&) {}) << true << true << "";
    QTest::newRow("a regular file") << StoreSetup([](const QString& file, const QString&) {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }) << true << true << "";
    QTest::newRow("a link to a regular file") << StoreSetup([](const QString& file, const QString& folder) {
        QFile f(folder + "/real.conf");
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(::symlink("real.conf", QFile::encodeName(file).constData()) == 0);
    }) << true << true << "";
    QTest::newRow("a FIFO") << StoreSetup([](const QString& file, const QString&) {
        QVERIFY(::mkfifo(QFile::encodeName(file).constData(), 0600) == 0);
    }) << false << false << "n'est pas un fichier ordinaire";
    QTest::newRow("a link to /dev/zero") << StoreSetup(link("/dev/zero")) << false << false
                                         << "n'est pas un fichier ordinaire";
    QTest::newRow("a folder") << StoreSetup([](const QString& file, const QString&) { QVERIFY(QDir().mkpath(file)); })
                              << false << false << "n'est pas un fichier ordinaire";
    QTest::newRow("a link loop") << StoreSetup(link("Velkor.conf")) << false << false << "boucle de liens";
    QTest::newRow("hard-linked: read, never replaced") << StoreSetup([](const QString& file, const QString& folder) {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        QVERIFY(::link(QFile::encodeName(file).constData(), QFile::encodeName(folder + "/twin.conf").constData()) == 0);
    }) << true << false << "a plusieurs noms";
}

// The window opens its settings only when storeReadable() and stores them
// only when storeReplaceable(): a FIFO never blocks the start, a device
// behind a link is never replaced by a settings file.
void TstSettings::storeFileKinds()
{
    QFETCH(StoreSetup, setup);
    QFETCH(bool, readable);
    QFETCH(bool, replaceable);
    QFETCH(QString, said);
    QTemporaryDir config;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config.path());
    const auto restore = qScopeGuard(
        [this] { QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config_.path()); });
    const QString file = storeFile();
    QCOMPARE(file, config.filePath("Ardenix/Velkor.conf"));
    QVERIFY(QDir().mkpath(config.filePath("Ardenix")));
    setup(file, config.filePath("Ardenix"));
    struct stat before;
    const bool existed = ::lstat(QFile::encodeName(file).constData(), &before) == 0;

    // What the program says on stderr, caught in a file.
    QTemporaryFile err;
    QVERIFY(err.open());
    const int saved = ::dup(2);
    ::dup2(err.handle(), 2);
    const bool canRead = storeReadable();
    const bool canReplace = storeReplaceable();
    if (canReplace)
        save(*openStore(), ToStore{});
    // A board's consent goes by the same rules, and never blocks.
    allowBoard(kGroup, QStringLiteral("A1"));
    const bool consentKept = boardAllowed(kGroup, QStringLiteral("A1"));
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    err.seek(0);
    const QString text = QString::fromUtf8(err.readAll());

    QCOMPARE(canRead, readable);
    QCOMPARE(canReplace, replaceable);
    QCOMPARE(consentKept, readable && replaceable);
    QVERIFY2(text.contains(said), qPrintable(text));
    if (!replaceable) {
        struct stat after;
        QVERIFY(::lstat(QFile::encodeName(file).constData(), &after) == 0);
        QCOMPARE(after.st_ino, before.st_ino);
        QCOMPARE(after.st_mode, before.st_mode);
        QVERIFY(text.contains("réglages non enregistrés"));
    } else {
        QVERIFY(text.isEmpty());
        // Saved, a link still a link.
        QVERIFY(existed ? QFileInfo(file).isSymLink() == S_ISLNK(before.st_mode) : QFileInfo(file).isFile());
        QCOMPARE(openStore()->value(kPortActif).toInt(), 3);
    }
}

QTEST_GUILESS_MAIN(TstSettings)
#include "tst_settings.moc"
