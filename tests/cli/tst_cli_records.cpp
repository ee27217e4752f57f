// velkor-cli with Intel HEX and S-record files, against the simulated
// programmer and against GNU objcopy, which writes and reads both formats.
#include <QtTest>
#include "microwire/MemoryTypes.h"
#include "support/CliProcess.h"
#include "support/RandomBytes.h"

namespace {
// Runs in its temporary folder; reads that tell an unreadable file from an
// empty one, writes that check every byte went.
struct RecordsCli : Cli {
    RecordsCli() { workingDirectory = dir.path(); }

    QByteArray file(const QString& name) const
    {
        QFile f(path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
    }
    QByteArray memory() const { return file("memory.img"); }
    void write(const QString& name, const QByteArray& data) const
    {
        QFile f(path(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(data), data.size());
    }

    // objcopy FROM TO (names in the folder), converting between formats.
    void objcopy(const QString& from, const QString& to, const QString& input, const QString& output) const
    {
        QProcess p;
        p.setWorkingDirectory(dir.path());
        p.start("objcopy", {"-I", input, "-O", output, from, to});
        QVERIFY2(p.waitForStarted(), "objcopy is missing (Debian package binutils)");
        QVERIFY(p.waitForFinished(30000));
        QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
    }
};

QByteArray swapPairs(QByteArray data)
{
    for (int i = 0; i + 1 < data.size(); i += 2)
        std::swap(data[i], data[i + 1]);
    return data;
}

// An Intel HEX data record at `address`, its checksum computed.
QByteArray ih(int address, const QByteArray& data)
{
    QByteArray record;
    record += static_cast<char>(data.size());
    record += static_cast<char>(address >> 8);
    record += static_cast<char>(address);
    record += '\0';
    record += data;
    unsigned sum = 0;
    for (char c : record)
        sum += static_cast<uint8_t>(c);
    record += static_cast<char>((0x100 - (sum & 0xFF)) & 0xFF);
    return ":" + record.toHex().toUpper() + "\r\n";
}
const QByteArray kEnd = ":00000001FF\r\n";
}

class TstCliRecords : public QObject {
    Q_OBJECT
private slots:
    void objcopyFilesLandExactly_data();
    void objcopyFilesLandExactly();
    void badFileLeavesTheMemory_data();
    void badFileLeavesTheMemory();
    void padFillsTheGaps();
    void byteOrderAndStreams();
    void backupByName();
    void formatOption();
};

void TstCliRecords::objcopyFilesLandExactly_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("org");
    QTest::addColumn<QString>("format"); // objcopy's name
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("option"); // --format, when the name does not say
    for (const char* type : {"93C46", "93C86"}) {
        const int org = QString(type) == "93C46" ? 16 : 8;
        QTest::addRow("%s x%d, .hex", type, org) << type << org << "ihex"
                                                 << "file.hex" << QStringList();
        QTest::addRow("%s x%d, .s19", type, org) << type << org << "srec"
                                                 << "file.s19" << QStringList();
        QTest::addRow("%s x%d, --format ihex", type, org) << type << org << "ihex"
                                                          << "file.dat" << QStringList{"--format", "ihex"};
        QTest::addRow("%s x%d, --format srec", type, org) << type << org << "srec"
                                                          << "file" << QStringList{"--format", "srec"};
    }
}

void TstCliRecords::objcopyFilesLandExactly()
{
    QFETCH(QString, type);
    QFETCH(int, org);
    QFETCH(QString, format);
    QFETCH(QString, name);
    QFETCH(QStringList, option);
    RecordsCli cli;
    cli.sim = type;
    const int bytes = kMemoryTypes[memoryTypeByName(type.toStdString())].capacityBits / 8;
    const QByteArray data = randomBytes(bytes, static_cast<quint32>(bytes + org));
    cli.write("random.bin", data);
    cli.objcopy("random.bin", "in-" + name, "binary", format);

    const QStringList common = QStringList{"--type", type, "--org", QString::number(org)} + option;
    const Run w = cli.run(common + QStringList{"write", "in-" + name});
    QCOMPARE(w.status, 0);
    QCOMPARE(w.out, "\"in-" + name + "\" ouvert => " + QString::number(bytes)
                        + " octets lus.\nToute la mémoire a été programmée.\nComparaison terminée : aucune "
                          "différence.\n");
    QCOMPARE(cli.memory(), data);
    QCOMPARE(cli.run(common + QStringList{"verify", "in-" + name}).status, 0);

    const Run r = cli.run(common + QStringList{"read", "out-" + name});
    QCOMPARE(r.status, 0);
    cli.objcopy("out-" + name, "back.bin", format, "binary");
    QCOMPARE(cli.file("back.bin"), data);
    // The same records as objcopy's, 16 bytes each from address 0; only the
    // S-record's header names another program.
    QByteArray ours = cli.file("out-" + name);
    QByteArray theirs = cli.file("in-" + name);
    if (format == "srec") {
        QVERIFY(ours.startsWith("S009000076656C6B6F7263\r\n")); // "velkor"
        ours = ours.mid(ours.indexOf('\n') + 1);
        theirs = theirs.mid(theirs.indexOf('\n') + 1);
    }
    QCOMPARE(ours, theirs);
}

void TstCliRecords::badFileLeavesTheMemory_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("complaint");

    QByteArray whole;
    for (int a = 0; a < 128; a += 16)
        whole += ih(a, QByteArray(16, '\x11'));
    const QByteArray third = ih(32, QByteArray(16, '\x11'));
    QByteArray wrongSum = whole + kEnd;
    wrongSum.replace(third, third.chopped(4) + "00\r\n");
    QTest::newRow("one wrong checksum") << "bad.hex" << wrongSum
                                        << "\"bad.hex\", ligne 3 : somme de contrôle $00 fausse, $C0 attendue.";
    QTest::newRow("a record past the end")
        << "bad.hex" << whole + ih(127, "\x11\x11") + kEnd
        << "\"bad.hex\", ligne 9 : donnée à l'adresse $080, au-delà de la fin de la mémoire (dernière adresse $07F).";
    QTest::newRow("no end record") << "bad.hex" << whole
                                   << "\"bad.hex\" : le fichier se termine sans enregistrement de fin (01).";
    QTest::newRow("two values for one byte")
        << "bad.hex" << whole + ih(5, "\x22") + kEnd
        << "\"bad.hex\", ligne 9 : l'octet de l'adresse $005 vaut $22 ici mais $11 ligne 1.";
    QTest::newRow("S-record without its end") << "bad.srec" << QByteArray("S0030000FC\r\n")
                                              << "\"bad.srec\" : le fichier se termine sans enregistrement de fin "
                                                 "(S7, S8 ou S9).";
    QTest::newRow("a gap") << "gap.hex" << whole.left(whole.size() / 2) + ih(96, QByteArray(32, '\x11')) + kEnd
                           << "\"gap.hex\" ne donne que 96 des 128 octets de la 93C46 (le premier manque à l'adresse "
                              "$040). La mémoire n'est pas touchée. --pad comble les trous avec FF.";
}

void TstCliRecords::badFileLeavesTheMemory()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, file);
    QFETCH(QString, complaint);
    RecordsCli cli;
    const QByteArray before = randomBytes(128, 7);
    cli.write("memory.img", before);
    cli.write(name, file);
    if (!complaint.contains("--pad"))
        complaint += " La mémoire n'est pas touchée.";
    for (const char* command : {"write", "verify"}) {
        const Run r = cli.run({command, name});
        QCOMPARE(r.status, 65);
        QCOMPARE(r.out, QString());
        QCOMPARE(r.err, complaint + "\n");
        QCOMPARE(cli.memory(), before);
    }
}

void TstCliRecords::padFillsTheGaps()
{
    RecordsCli cli;
    cli.write("memory.img", randomBytes(128, 3));
    // Bytes 0-15 and 100-101, out of order, in 8-bit organisation.
    cli.write("part.hex", ih(100, "\xAA\xBB") + ih(0, QByteArray(16, '\x33')) + kEnd);
    const Run r = cli.run({"--org", "8", "--pad", "write", "part.hex"});
    QCOMPARE(r.status, 0);
    QVERIFY2(r.out.startsWith("\"part.hex\" ouvert => 18 octets lus.\n"), qPrintable(r.out));
    QByteArray expected(128, '\xFF');
    expected.replace(0, 16, QByteArray(16, '\x33'));
    expected.replace(100, 2, "\xAA\xBB");
    QCOMPARE(cli.memory(), expected);
}

void TstCliRecords::byteOrderAndStreams()
{
    RecordsCli cli;
    const QByteArray data = randomBytes(128, 11);
    cli.write("memory.img", data);
    // Standard output, low byte first: objcopy finds the swapped words.
    const Run r = cli.run({"--byte-order", "le", "--format", "srec", "read", "-"});
    QCOMPARE(r.status, 0);
    cli.write("le.s19", r.rawOut);
    cli.objcopy("le.s19", "le.bin", "srec", "binary");
    QCOMPARE(cli.file("le.bin"), swapPairs(data));
    // And back through standard input.
    cli.write("memory.img", QByteArray(128, '\xFF'));
    cli.input = r.rawOut;
    const Run w = cli.run({"--byte-order", "le", "--format", "srec", "write", "-"});
    QCOMPARE(w.status, 0);
    QCOMPARE(cli.memory(), data);
}

void TstCliRecords::backupByName()
{
    RecordsCli cli;
    const QByteArray old = randomBytes(128, 5);
    cli.write("memory.img", old);
    cli.write("new.bin", QByteArray(128, '\x42'));
    const Run r = cli.run({"--backup", "old.hex", "write", "new.bin"});
    QCOMPARE(r.status, 0);
    cli.objcopy("old.hex", "old.bin", "ihex", "binary");
    QCOMPARE(cli.file("old.bin"), old);
    QCOMPARE(cli.memory(), QByteArray(128, '\x42'));
}

void TstCliRecords::formatOption()
{
    RecordsCli cli;
    const Run r = cli.run({"--format", "hex", "read", "x"});
    QCOMPARE(r.status, 64);
    QVERIFY2(r.err.contains("l'option --format attend bin, txt, ihex ou srec, pas « hex »."), qPrintable(r.err));
    // The option wins over the name.
    cli.write("memory.img", QByteArray(128, '\x5C'));
    QCOMPARE(cli.run({"--format", "bin", "read", "raw.hex"}).status, 0);
    QCOMPARE(cli.file("raw.hex"), QByteArray(128, '\x5C'));
    QCOMPARE(cli.run({"--format", "ihex", "read", "records.bin"}).status, 0);
    QVERIFY(cli.file("records.bin").startsWith(":10000000"));
}

QTEST_GUILESS_MAIN(TstCliRecords)
#include "tst_cli_records.moc"
