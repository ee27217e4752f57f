#include <QtTest>
#include <random>
#include "commands/Detect.h"
#include "microwire/MemoryTypes.h"
#include "port/Ch341aAccess.h"
#include "sim/SimCh341a.h"
#include "sim/SimProgrammer.h"

namespace {
using Strap = SimProgrammer::OrgStrap;

// A programmer on the simulated port, powered, with the chip given in the socket.
struct Bench {
    SimProgrammer* sim;
    Programmer p;
    std::vector<uint8_t> image;

    Bench(int chip, bool blank = false, bool mode16 = true)
        : sim(new SimProgrammer(chip)), p(std::unique_ptr<RawAccess>(sim))
    {
        if (chip >= 0 && !blank) {
            // Different for every chip, so that no two sizes share content by chance.
            std::mt19937 random(static_cast<unsigned>(1234 + chip));
            std::vector<uint8_t> bytes(sim->memory()->bytes().size());
            for (auto& b : bytes)
                b = static_cast<uint8_t>(random());
            sim->memory()->setBytes(bytes);
        }
        if (chip >= 0)
            image = sim->memory()->bytes();
        p.geo.UpdateGeometry(1, mode16);
        p.buf.Buffer.fill(0x1234);
    }
    bool ready() { return p.port.DetectPort(SimProgrammer::kBase) && p.port.PowerOn(); }

    // Reading is all detection may do: the memory received nothing else, its
    // image is the same to the byte, and the program's own state is untouched.
    void checkReadOnly(const Geometry& before) const
    {
        if (sim->memory()) {
            const SimMemory::Received& r = sim->memory()->received();
            QCOMPARE(r.write, 0);
            QCOMPARE(r.erase, 0);
            QCOMPARE(r.ewen, 0);
            QCOMPARE(r.ewds, 0);
            QCOMPARE(r.eral, 0);
            QCOMPARE(r.wral, 0);
            QVERIFY(sim->memory()->bytes() == image);
            QVERIFY(!sim->memory()->writeEnabled());
        }
        QCOMPARE(p.geo.MemoryType, before.MemoryType);
        QCOMPARE(p.geo.Mode16, before.Mode16);
        QCOMPARE(p.geo.WordCount, before.WordCount);
        QVERIFY(std::all_of(p.buf.Buffer.begin(), p.buf.Buffer.end(), [](int32_t w) { return w == 0x1234; }));
    }
};

QString names(const Detection& d)
{
    QStringList list;
    for (const Detection::Candidate& c : d.candidates)
        list << kMemoryTypes[c.type].name;
    return list.join(',');
}
}

class TstDetect : public QObject {
    Q_OBJECT
private slots:
    void everyTypeInEitherSelection_data();
    void everyTypeInEitherSelection();
    void strappedOrg_data();
    void strappedOrg();
    void ch341aJumperReadsAsStrappedOrg_data();
    void ch341aJumperReadsAsStrappedOrg();
    void failures_data();
    void failures();
    void widthsAreTheTableWidths();
};

void TstDetect::everyTypeInEitherSelection_data()
{
    QTest::addColumn<int>("chip");
    QTest::addColumn<bool>("mode16");
    QTest::addColumn<bool>("blank");
    QTest::addColumn<QString>("expected");
    // A blank memory cannot be told from the other types of its widths.
    const char* const blankGroups[kMemoryTypeCount] = {
        "93C06,93C46",       "93C06,93C46",       "93C56,93C66,59C11", "93C56,93C66,59C11",
        "93C76,93C86,59C13", "93C76,93C86,59C13", "93C56,93C66,59C11", "59C22",
        "93C76,93C86,59C13"};
    for (int chip = 0; chip < kSimChipCount; ++chip)
        for (bool mode16 : {true, false})
            for (bool blank : {false, true})
                QTest::newRow(qPrintable(QString("%1 %2-bit selected %3")
                                             .arg(kSimChips[chip].name)
                                             .arg(mode16 ? 16 : 8)
                                             .arg(blank ? "blank" : "varied")))
                    << chip << mode16 << blank << QString(blank ? blankGroups[chip] : kSimChips[chip].name);
}

void TstDetect::everyTypeInEitherSelection()
{
    QFETCH(int, chip);
    QFETCH(bool, mode16);
    QFETCH(bool, blank);
    QFETCH(QString, expected);
    Bench b(chip, blank, mode16);
    QVERIFY(b.ready());
    const Geometry before = b.p.geo;

    const commands::DetectOutcome out = commands::detectMemory(b.p);
    QCOMPARE(out.detection.code, 0);
    QCOMPARE(out.detection.org, Detection::Org::Follows);
    QCOMPARE(names(out.detection), expected);
    QVERIFY(expected.split(',').contains(kSimChips[chip].name));
    const QString sentence = QString::fromStdString(out.sentence);
    if (expected.contains(',')) {
        QVERIFY(out.detection.contentUndecided);
        QCOMPARE(sentence, "Mémoires possibles : "
                               + QString(expected).replace(QRegularExpression(",(?=[^,]*$)"), " ou ").replace(",", ", ")
                               + " ; le contenu ne permet pas de les départager.");
    } else {
        QVERIFY(!out.detection.contentUndecided);
        QCOMPARE(sentence, "Mémoire détectée : " + expected + ".");
    }
    b.checkReadOnly(before);
    QVERIFY(b.sim->memory()->received().read > 0);
    // Every line but the supply is released: CS low, as after a READ.
    QCOMPARE(b.sim->dataLines() & 0x04, 0);
}

void TstDetect::strappedOrg_data()
{
    QTest::addColumn<int>("chip");
    QTest::addColumn<int>("strap");
    QTest::addColumn<QString>("sentence");
    const QString high = "Mémoire détectée, broche ORG forcée à 1 (16 bits) : ";
    const QString low = "Mémoire détectée, broche ORG forcée à 0 (8 bits) : ";
    // Two 59C parts answer alike with ORG tied: a 59C11 in bytes and a 59C22
    // in words both have 128 of them behind a 9-bit field (likewise 59C22 and
    // 59C13 one size up); only their word width differs, which READ does not show.
    const QString pair9 =
        "Mémoires possibles, broche ORG forcée : 59C11 en 8 bits ou 59C22 en 16 bits ; "
        "le contenu ne permet pas de les départager.";
    const QString pair10 =
        "Mémoires possibles, broche ORG forcée : 59C22 en 8 bits ou 59C13 en 16 bits ; "
        "le contenu ne permet pas de les départager.";
    const QString rows[kSimChipCount][2] = {{high + "93C06.", low + "93C06."}, {high + "93C46.", low + "93C46."},
                                            {high + "93C56.", low + "93C56."}, {high + "93C66.", low + "93C66."},
                                            {high + "93C76.", low + "93C76."}, {high + "93C86.", low + "93C86."},
                                            {high + "59C11.", pair9},          {pair9, pair10},
                                            {pair10, low + "59C13."}};
    for (int chip = 0; chip < kSimChipCount; ++chip)
        for (int level : {0, 1})
            QTest::newRow(qPrintable(QString("%1 tied %2").arg(kSimChips[chip].name).arg(level == 0 ? "high" : "low")))
                << chip << static_cast<int>(level == 0 ? Strap::High : Strap::Low) << rows[chip][level];
}

void TstDetect::strappedOrg()
{
    QFETCH(int, chip);
    QFETCH(int, strap);
    QFETCH(QString, sentence);
    Bench b(chip);
    b.sim->orgStrap = static_cast<Strap>(strap);
    QVERIFY(b.ready());
    const Geometry before = b.p.geo;

    const commands::DetectOutcome out = commands::detectMemory(b.p);
    QCOMPARE(out.detection.code, 0);
    QCOMPARE(QString::fromStdString(out.sentence), sentence);
    QCOMPARE(out.detection.widthHigh, out.detection.widthLow);
    const bool tiedHigh = static_cast<Strap>(strap) == Strap::High;
    bool found = false;
    for (const Detection::Candidate& c : out.detection.candidates)
        found = found || (c.type == chip && c.mode16 == tiedHigh);
    QVERIFY2(found, "the chip in the socket, in the organisation it is tied to, stays a candidate");
    if (out.detection.candidates.size() == 1)
        QCOMPARE(out.detection.org, tiedHigh ? Detection::Org::High : Detection::Org::Low);
    else
        QCOMPARE(out.detection.org, Detection::Org::Tied);
    b.checkReadOnly(before);
}

// The CH341A's adapter sets ORG with a jumper the program cannot move: detection
// through the USB backend reports the jumper's organisation as a strapped ORG,
// whichever organisation is chosen in the program.
void TstDetect::ch341aJumperReadsAsStrappedOrg_data()
{
    QTest::addColumn<int>("chip");
    QTest::addColumn<bool>("jumperHigh");
    QTest::addColumn<bool>("mode16"); // the organisation chosen
    QTest::addColumn<QString>("sentence");
    const QString high = "Mémoire détectée, broche ORG forcée à 1 (16 bits) : ";
    const QString low = "Mémoire détectée, broche ORG forcée à 0 (8 bits) : ";
    QTest::newRow("93C46, jumper on 8, 16 bits chosen") << 1 << false << true << low + "93C46.";
    QTest::newRow("93C46, jumper on 16, 8 bits chosen") << 1 << true << false << high + "93C46.";
    QTest::newRow("93C86, jumper on 8, 16 bits chosen") << 5 << false << true << low + "93C86.";
    QTest::newRow("93C66, jumper matching the choice") << 3 << true << true << high + "93C66.";
}

void TstDetect::ch341aJumperReadsAsStrappedOrg()
{
    QFETCH(int, chip);
    QFETCH(bool, jumperHigh);
    QFETCH(bool, mode16);
    QFETCH(QString, sentence);
    SimMemory memory(chip);
    std::mt19937 random(static_cast<unsigned>(99 + chip));
    std::vector<uint8_t> bytes(memory.bytes().size());
    for (auto& b : bytes)
        b = static_cast<uint8_t>(random());
    memory.setBytes(bytes);
    auto* device = new SimCh341a(&memory);
    device->orgJumperHigh = jumperHigh;
    Programmer p(std::make_unique<Ch341aAccess>(std::unique_ptr<UsbBulk>(device)));
    p.geo.UpdateGeometry(chip, mode16);
    QVERIFY(p.port.DetectPort(lines::USB) && p.port.PowerOn());

    const commands::DetectOutcome out = commands::detectMemory(p);
    QCOMPARE(out.detection.code, 0);
    QCOMPARE(QString::fromStdString(out.sentence), sentence);
    QCOMPARE(out.detection.org, jumperHigh ? Detection::Org::High : Detection::Org::Low);
    QCOMPARE(memory.bytes(), bytes);
    QCOMPARE(memory.received().write, 0);
}

void TstDetect::failures_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("code");
    QTest::newRow("empty socket") << "empty" << result::NoDummyZero;
    QTest::newRow("DO stuck low") << "do-low" << result::DoLow;
    QTest::newRow("no port") << "no-port" << result::NoPort;
    QTest::newRow("no supply") << "no-supply" << result::NoSupply;
    QTest::newRow("chip pulled out while its content is read") << "unplugged" << result::NoDummyZero;
}

void TstDetect::failures()
{
    QFETCH(QString, fault);
    QFETCH(int, code);
    // A 93C56 needs content reads after the two width probes.
    Bench b(fault == "empty" ? -1 : Sim93C56);
    if (fault == "unplugged") {
        Bench whole(Sim93C56);
        QVERIFY(whole.ready());
        const uint64_t start = whole.sim->accesses();
        commands::detectMemory(whole.p);
        b.sim->unplugAtAccess = start + (whole.sim->accesses() - start) * 2 / 3;
    }
    b.sim->doStuckLow = fault == "do-low";
    if (fault != "no-port")
        QVERIFY(b.p.port.DetectPort(SimProgrammer::kBase));
    if (fault != "no-port" && fault != "no-supply")
        QVERIFY(b.p.port.PowerOn());
    const Geometry before = b.p.geo;

    const commands::DetectOutcome out = commands::detectMemory(b.p);
    QCOMPARE(out.detection.code, code);
    QVERIFY(out.detection.candidates.empty());
    QCOMPARE(out.sentence, resultMessage(code));
    b.checkReadOnly(before);
}

void TstDetect::widthsAreTheTableWidths()
{
    // The probe counts the address field as the chip takes it, in both organisations.
    for (int chip = 0; chip < kSimChipCount; ++chip) {
        Bench b(chip);
        QVERIFY(b.ready());
        QCOMPARE(b.p.engine.ProbeAddressWidth(true), kSimChips[chip].addressBits16);
        QCOMPARE(b.p.engine.ProbeAddressWidth(false), kSimChips[chip].addressBits8);
        QCOMPARE(b.sim->memory()->received().read, 2);
    }
}

QTEST_GUILESS_MAIN(TstDetect)
#include "tst_detect.moc"
