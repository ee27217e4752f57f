#include <QtTest>
#include <QRandomGenerator>
#include "microwire/MemoryTypes.h"
#include "microwire/Report.h"

namespace {
struct Run {
    int status = -1;
    QString out;
    QString err;
};

// velkor-cli against the simulated programmer, whose memory lives in a file
// of the temporary folder from one invocation to the next.
struct Cli {
    QTemporaryDir dir;
    QString image = dir.filePath("memory.img");
    QString sim = "93C46";
    QString trace;
    QString programmer; // VELKOR_SIM_PROGRAMMER, when set

    QString path(const QString& name) const { return dir.filePath(name); }

    Run run(const QStringList& args) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("VELKOR_TRACE");
        env.remove("VELKOR_SIM_PROGRAMMER");
        env.remove("VELKOR_SIM_ORG_JUMPER");
        if (!programmer.isEmpty())
            env.insert("VELKOR_SIM_PROGRAMMER", programmer);
        env.insert("VELKOR_SIM", sim);
        env.insert("VELKOR_SIM_IMAGE", image);
        if (!trace.isEmpty())
            env.insert("VELKOR_TRACE", trace);
        QStringList expanded;
        for (const QString& a : args)
            expanded << QString(a).replace("%DIR%", dir.path());
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(VELKOR_CLI, expanded);
        Run r;
        if (!process.waitForFinished(120000))
            return r;
        r.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        r.out = QString::fromUtf8(process.readAllStandardOutput());
        r.err = QString::fromUtf8(process.readAllStandardError());
        return r;
    }

    QByteArray memory() const
    {
        QFile file(image);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    void writeFile(const QString& name, const QByteArray& data) const
    {
        QFile file(path(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(data);
    }
    QByteArray readFile(const QString& name) const
    {
        QFile file(path(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

// The byte stream a hex text file carries.
QByteArray hexDigits(const QByteArray& text)
{
    QByteArray digits;
    for (char c : text)
        if (std::isxdigit(static_cast<unsigned char>(c)))
            digits += c;
    return QByteArray::fromHex(digits);
}

QString sentence(int code)
{
    return QString::fromStdString(resultMessage(code));
}
}

class TstCli : public QObject {
    Q_OBJECT
private slots:
    void roundTripForEveryType_data();
    void roundTripForEveryType();
    void wordCommands_data();
    void wordCommands();
    void loadFillsOnlyWhatTheFileCovers_data();
    void loadFillsOnlyWhatTheFileCovers();
    void verifyCountsDifferences_data();
    void verifyCountsDifferences();
    void exitStatusFromItsCause_data();
    void exitStatusFromItsCause();
    void failedReadKeepsTheExistingFile();
    void helpListsTheCommands();
    void writingCommandsLockTheMemoryAgain();
    void usbProgrammer_data();
    void usbProgrammer();
};

void TstCli::roundTripForEveryType_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("org");
    QTest::addColumn<QString>("ext");
    for (int t = 0; t < kMemoryTypeCount; ++t) {
        for (int org : {16, 8}) {
            // Both file formats, spread over the types and organisations.
            const QString ext = (t + org / 8) % 2 ? ".txt" : ".bin";
            const QString type = kMemoryTypes[t].name;
            QTest::addRow("%s, %d-bit, %s", qPrintable(type), org, qPrintable(ext)) << type << org << ext;
        }
    }
}

void TstCli::roundTripForEveryType()
{
    QFETCH(QString, type);
    QFETCH(int, org);
    QFETCH(QString, ext);
    Cli cli;
    cli.sim = type;
    const int bytes = kMemoryTypes[memoryTypeByName(type.toStdString())].capacityBits / 8;
    QByteArray data(bytes, '\0');
    QRandomGenerator random(static_cast<quint32>(qHash(type) + org));
    for (char& b : data)
        b = static_cast<char>(random.bounded(256));
    if (ext == ".txt") {
        // One group per entry, as the organisation groups them.
        QByteArray text;
        const int group = org == 16 ? 2 : 1;
        for (int i = 0; i < bytes; i += group)
            text += data.mid(i, group).toHex().toUpper() + (i % 32 == 32 - group ? "\r\n" : " ");
        cli.writeFile("in" + ext, text);
    } else {
        cli.writeFile("in" + ext, data);
    }
    const QStringList common{"--type", type, "--org", QString::number(org)};

    Run w = cli.run(common + QStringList{"write", cli.path("in" + ext)});
    QCOMPARE(w.status, 0);
    QVERIFY2(w.out.endsWith("Toute la mémoire a été programmée.\n"), qPrintable(w.out));
    QCOMPARE(w.err, QString()); // no progress bar when stderr is not a terminal
    QCOMPARE(cli.memory(), data);

    Run r = cli.run(common + QStringList{"read", cli.path("out" + ext)});
    QCOMPARE(r.status, 0);
    QCOMPARE(r.out, "Lecture terminée.\nFichier \"" + cli.path("out" + ext) + "\" enregistré.\n");
    const QByteArray saved = cli.readFile("out" + ext);
    QCOMPARE(ext == ".txt" ? hexDigits(saved) : saved, data);

    Run v = cli.run(common + QStringList{"verify", cli.path("out" + ext)});
    QCOMPARE(v.status, 0);
    QVERIFY(v.out.endsWith("Comparaison terminée : aucune différence.\n"));
}

void TstCli::wordCommands_data()
{
    QTest::addColumn<QStringList>("setup");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QByteArray>("memoryStart"); // the first bytes of the memory afterwards

    const QByteArray blank(4, '\xFF');
    QTest::newRow("write-word") << QStringList{} << QStringList{"write-word", "1", "0x1234"}
                                << "Valeur $1234 programmée à l'adresse $001\n" << QByteArray("\xFF\xFF\x12\x34", 4);
    QTest::newRow("read-word, hex address after $")
        << QStringList{"write-word 1 4660"} << QStringList{"read-word", "$1"}
        << "L'adresse $001 contient la valeur $1234\n" << QByteArray("\xFF\xFF\x12\x34", 4);
    QTest::newRow("read-word, 8-bit") << QStringList{"write-word 1 0x1234"} << QStringList{"--org", "8", "read-word", "3"}
                                      << "L'adresse $003 contient la valeur $34\n" << QByteArray("\xFF\xFF\x12\x34", 4);
    QTest::newRow("write-word, 8-bit") << QStringList{} << QStringList{"--org=8", "write-word", "0x2", "0x0a"}
                                       << "Valeur $0A programmée à l'adresse $002\n" << QByteArray("\xFF\xFF\x0A\xFF", 4);
    QTest::newRow("erase-word") << QStringList{"fill 0"} << QStringList{"erase-word", "1"}
                                << "Effacement de la cellule $001 effectué.\n" << QByteArray("\x00\x00\xFF\xFF", 4);
    QTest::newRow("fill") << QStringList{} << QStringList{"fill", "0xA5"}
                          << "Memoire remplie avec la valeur $00A5.\n" << QByteArray("\x00\xA5\x00\xA5", 4);
    QTest::newRow("fill, 8-bit") << QStringList{} << QStringList{"--org", "8", "fill", "$5A"}
                                 << "Memoire remplie avec la valeur $5A.\n" << QByteArray("\x5A\x5A\x5A\x5A", 4);
    QTest::newRow("erase") << QStringList{"fill 0"} << QStringList{"erase"}
                           << "Effacement de la mémoire effectué.\n" << blank;
    QTest::newRow("unlock") << QStringList{} << QStringList{"unlock"} << "Les données ont été déverrouillées.\n" << blank;
    QTest::newRow("lock") << QStringList{} << QStringList{"lock"} << "Les données ont été verrouillées.\n" << blank;
    QTest::newRow("lines") << QStringList{} << QStringList{"lines"} << "Sortie DO à 1   ;   sortie Busy à 1\n" << blank;
}

void TstCli::wordCommands()
{
    QFETCH(QStringList, setup);
    QFETCH(QStringList, args);
    QFETCH(QString, out);
    QFETCH(QByteArray, memoryStart);
    Cli cli;
    cli.writeFile("memory.img", QByteArray(128, '\xFF'));
    for (const QString& command : setup)
        QCOMPARE(cli.run(command.split(' ')).status, 0);
    const Run r = cli.run(args);
    QCOMPARE(r.err, QString());
    QCOMPARE(r.status, 0);
    QCOMPARE(r.out, out);
    QCOMPARE(cli.memory().left(4), memoryStart);
}

void TstCli::loadFillsOnlyWhatTheFileCovers_data()
{
    QTest::addColumn<int>("org");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("loaded");
    QTest::addColumn<QByteArray>("memoryStart");

    QTest::newRow("3 bytes, 16-bit") << 16 << "short.bin" << QByteArray("\x12\x34\x56", 3) << "3 octets lus."
                                     << QByteArray("\x12\x34\x56\xFF\xFF\xFF", 6);
    QTest::newRow("1 byte, 8-bit") << 8 << "one.bin" << QByteArray("\x00", 1) << "1 octet lu."
                                   << QByteArray("\x00\xFF\xFF\xFF\xFF\xFF", 6);
    QTest::newRow("empty file") << 16 << "empty.bin" << QByteArray() << "0 octet lu." << QByteArray(6, '\xFF');
    QTest::newRow("text, half a byte more") << 16 << "half.TXT" << QByteArray("12 34 5") << "2,5 octets lus."
                                            << QByteArray("\x12\x34\x5F\xFF\xFF\xFF", 6);
    QTest::newRow("text, one digit") << 8 << "digit.txt" << QByteArray("$0") << "1/2 octet lu."
                                     << QByteArray("\x0F\xFF\xFF\xFF\xFF\xFF", 6);
    QTest::newRow("text without digits") << 16 << "none.txt" << QByteArray("zut ! ~~~") << "pas d'octet lu."
                                         << QByteArray(6, '\xFF');
}

void TstCli::loadFillsOnlyWhatTheFileCovers()
{
    QFETCH(int, org);
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QString, loaded);
    QFETCH(QByteArray, memoryStart);
    Cli cli;
    cli.writeFile("memory.img", QByteArray(128, '\x00'));
    cli.writeFile(name, content);
    const Run r = cli.run({"--org", QString::number(org), "write", cli.path(name)});
    QCOMPARE(r.status, 0);
    QCOMPARE(r.out, "\"" + cli.path(name) + "\" ouvert => " + loaded + "\nToute la mémoire a été programmée.\n");
    QCOMPARE(cli.memory().left(6), memoryStart);
    QCOMPARE(cli.memory().mid(6), QByteArray(122, '\xFF'));
}

void TstCli::verifyCountsDifferences_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("differences");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out");
    QTest::newRow("none") << "93C46" << 0 << 0 << "Comparaison terminée : aucune différence.";
    QTest::newRow("one") << "93C46" << 1 << 7 << "Comparaison terminée : il y a une erreur !";
    QTest::newRow("three") << "93C46" << 3 << 7 << "Comparaison terminée : il y a 3 erreurs !";
    QTest::newRow("three hundred") << "93C86" << 300 << 7 << "Comparaison terminée : il y a 300 erreurs !";
}

void TstCli::verifyCountsDifferences()
{
    QFETCH(QString, type);
    QFETCH(int, differences);
    QFETCH(int, status);
    QFETCH(QString, out);
    Cli cli;
    cli.sim = type;
    const int bytes = kMemoryTypes[memoryTypeByName(type.toStdString())].capacityBits / 8;
    QByteArray data(bytes, '\x55');
    cli.writeFile("memory.img", data);
    for (int i = 0; i < differences; ++i)
        data[2 * i + (i % 2)] = '\xAA'; // one byte in each of the first words
    cli.writeFile("other.bin", data);
    const Run r = cli.run({"--type", type, "verify", cli.path("other.bin")});
    QCOMPARE(r.status, status);
    QVERIFY2(r.out.endsWith(out + "\n"), qPrintable(r.out));
}

void TstCli::exitStatusFromItsCause_data()
{
    QTest::addColumn<QString>("sim");
    QTest::addColumn<int>("imageBytes"); // the simulated memory's file beforehand; -1: none
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");

    QTest::newRow("LPT2 absent") << "93C46" << -1 << QStringList{"--port", "lpt2", "read-word", "0"} << 1
                                 << "Le port parallèle LPT2 est indisponible !";
    QTest::newRow("LPT3 absent") << "93C46" << -1 << QStringList{"--port", "LPT3", "lines"} << 1
                                 << "Le port parallèle LPT3 est indisponible !";
    QTest::newRow("empty socket") << "none" << -1 << QStringList{"read-word", "0"} << 3 << sentence(-3);
    QTest::newRow("wrong type, reading") << "93C46" << -1 << QStringList{"--type", "93C86", "read", "%DIR%/x.bin"}
                                         << 3 << sentence(-3);
    QTest::newRow("wrong type, writing") << "93C86" << -1 << QStringList{"--type", "93C46", "write-word", "1", "1"}
                                         << 4 << sentence(-4);
    QTest::newRow("address beyond the memory") << "93C46" << -1 << QStringList{"read-word", "64"} << 6
                                               << sentence(-6);
    QTest::newRow("byte address beyond the memory")
        << "93C46" << -1 << QStringList{"--org", "8", "write-word", "0x80", "1"} << 6 << sentence(-6);

    const QString usage = "Essayez « velkor-cli --help ».";
    QTest::newRow("no command") << "93C46" << -1 << QStringList{} << 64 << "commande manquante.";
    QTest::newRow("unknown command") << "93C46" << -1 << QStringList{"format"} << 64 << "commande inconnue « format »";
    QTest::newRow("unknown option") << "93C46" << -1 << QStringList{"--speed", "2", "lines"} << 64 << usage;
    QTest::newRow("option without value") << "93C46" << -1 << QStringList{"lines", "--port"} << 64 << usage;
    QTest::newRow("no such port") << "93C46" << -1 << QStringList{"--port", "lpt4", "lines"} << 64 << usage;
    QTest::newRow("no such organisation") << "93C46" << -1 << QStringList{"--org", "12", "lines"} << 64 << usage;
    QTest::newRow("no such type") << "93C46" << -1 << QStringList{"--type", "93C47", "lines"} << 64 << "93C47";
    QTest::newRow("operand missing") << "93C46" << -1 << QStringList{"write-word", "1"} << 64 << usage;
    QTest::newRow("operand too many") << "93C46" << -1 << QStringList{"erase", "1"} << 64 << usage;
    QTest::newRow("not a number") << "93C46" << -1 << QStringList{"read-word", "12abc"} << 64 << "12abc";
    QTest::newRow("hex prefix alone") << "93C46" << -1 << QStringList{"read-word", "0x"} << 64 << usage;
    QTest::newRow("value too wide, 16-bit") << "93C46" << -1 << QStringList{"fill", "0x10000"} << 64 << "$FFFF";
    QTest::newRow("value too wide, 8-bit") << "93C46" << -1 << QStringList{"--org", "8", "fill", "256"} << 64 << "$FF";
    QTest::newRow("no single-word erase on 59C") << "59C11" << -1
                                                 << QStringList{"--type", "59C11", "erase-word", "0"} << 64 << "59C11";
    QTest::newRow("unknown VELKOR_SIM") << "93C99" << -1 << QStringList{"lines"} << 64
                                        << "VELKOR_SIM=\"93C99\" n'est pas un type de mémoire connu.";
    QTest::newRow("image of the wrong size") << "93C46" << 5 << QStringList{"lines"} << 64 << "au lieu de 128";

    QTest::newRow("input missing") << "93C46" << -1 << QStringList{"write", "%DIR%/missing.bin"} << 66
                                   << "Ouverture du fichier .BIN impossible !";
    QTest::newRow("text input missing") << "93C46" << -1 << QStringList{"verify", "%DIR%/missing.txt"} << 66
                                        << "Ouverture du fichier .TXT impossible !";
    QTest::newRow("input is a folder") << "93C46" << -1 << QStringList{"write", "%DIR%"} << 66
                                       << "Ouverture du fichier .BIN impossible !";
    QTest::newRow("output folder missing") << "93C46" << -1 << QStringList{"read", "%DIR%/no/such/dir/x.bin"} << 73
                                           << "Enregistrement du fichier .BIN impossible !";
    QTest::newRow("output is a folder") << "93C46" << -1 << QStringList{"read", "%DIR%"} << 73
                                        << "Enregistrement du fichier .BIN impossible !";
}

void TstCli::exitStatusFromItsCause()
{
    QFETCH(QString, sim);
    QFETCH(int, imageBytes);
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(QString, message);
    Cli cli;
    cli.sim = sim;
    if (imageBytes >= 0)
        cli.writeFile("memory.img", QByteArray(imageBytes, '\xFF'));
    const Run r = cli.run(args);
    QCOMPARE(r.status, status);
    QVERIFY2(r.err.contains(message), qPrintable(r.err));
    QCOMPARE(r.out, QString());
}

void TstCli::failedReadKeepsTheExistingFile()
{
    Cli cli;
    cli.sim = "none";
    cli.writeFile("keep.bin", "precious");
    const Run r = cli.run({"read", cli.path("keep.bin")});
    QCOMPARE(r.status, 3);
    QCOMPARE(cli.readFile("keep.bin"), QByteArray("precious"));
    QCOMPARE(QDir(cli.dir.path()).entryList(QDir::Files), QStringList{"keep.bin"});
}

void TstCli::helpListsTheCommands()
{
    Cli cli;
    const Run r = cli.run({"--help"});
    QCOMPARE(r.status, 0);
    QVERIFY(r.out.startsWith("Usage : velkor-cli [--port lpt1|lpt2|lpt3|usb] [--type TYPE] [--org 8|16] COMMANDE"));
    for (const char* command : {"read", "write", "verify", "erase", "fill", "read-word", "write-word", "erase-word",
                                "unlock", "lock", "lines", "ports"})
        QVERIFY2(r.out.contains(QString("  %1 ").arg(command)), command);
}

void TstCli::writingCommandsLockTheMemoryAgain()
{
    const QString sigrok = QStandardPaths::findExecutable("sigrok-cli");
    if (sigrok.isEmpty())
        QSKIP("sigrok-cli is not installed (Debian package sigrok-cli)");
    Cli cli;
    cli.trace = cli.path("session.vcd");
    QCOMPARE(cli.run({"write-word", "5", "0x1234"}).status, 0);
    QProcess process;
    process.start(sigrok, {"-i", cli.trace, "-I", "vcd", "-P",
                           "microwire:cs=frame:sk=sk:si=si:so=so,eeprom93xx:addresssize=6:wordsize=16", "-A",
                           "eeprom93xx=si-data"});
    QVERIFY(process.waitForFinished(60000));
    QStringList decoded;
    for (const QString& line : QString::fromUtf8(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts))
        decoded << line.section(": ", 1);
    QCOMPARE(decoded, (QStringList{"Write enable", "Write word", "Address: 0x0005", "Data: 0x1234", "Write disable"}));
}


void TstCli::usbProgrammer_data()
{
    QTest::addColumn<QString>("programmer");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");
    QTest::addColumn<QByteArray>("memoryStart");
    const QByteArray blank(4, '\xFF');
    QTest::newRow("write-word over USB") << "ch341a" << QStringList{"--port", "usb", "write-word", "1", "0x1234"} << 0
                                         << "Valeur $1234 programmée à l'adresse $001\n" << QString()
                                         << QByteArray("\xFF\xFF\x12\x34", 4);
    QTest::newRow("lines over USB") << "ch341a" << QStringList{"--port=USB", "lines"} << 0
                                    << "Sortie DO à 1   ;   sortie Busy à 1\n" << QString() << blank;
    QTest::newRow("the memory is not on LPT1") << "ch341a" << QStringList{"read-word", "1"} << 3 << QString()
                                               << sentence(result::NoDummyZero) + "\n" << blank;
    QTest::newRow("no CH341A plugged in") << "" << QStringList{"--port", "usb", "read-word", "1"} << 1 << QString()
                                          << "Le programmateur USB est indisponible ! (aucun CH341A n'est branché)\n"
                                          << blank;
    QTest::newRow("ports lists the CH341A") << "ch341a" << QStringList{"ports"} << 0
                                            << "usb : CH341A, bus 003, adresse 007\n" << QString() << blank;
    QTest::newRow("ports without one") << "lpt" << QStringList{"ports"} << 0 << "usb : aucun CH341A n'est branché\n"
                                       << QString() << blank;
    QTest::newRow("unknown port") << "ch341a" << QStringList{"--port", "usb2", "lines"} << 64 << QString()
                                  << "velkor-cli : l'option --port attend lpt1, lpt2, lpt3 ou usb, pas « usb2 ».\n"
                                     "Essayez « velkor-cli --help ».\n"
                                  << blank;
}

void TstCli::usbProgrammer()
{
    QFETCH(QString, programmer);
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(QString, out);
    QFETCH(QString, err);
    QFETCH(QByteArray, memoryStart);
    Cli cli;
    cli.programmer = programmer;
    cli.writeFile("memory.img", QByteArray(128, '\xFF'));
    const Run r = cli.run(args);
    QCOMPARE(r.err, err);
    QCOMPARE(r.status, status);
    QCOMPARE(r.out, out);
    QCOMPARE(cli.memory().left(4), memoryStart);
}

QTEST_GUILESS_MAIN(TstCli)
#include "tst_cli.moc"
