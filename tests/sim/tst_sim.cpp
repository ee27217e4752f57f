#include <QtTest>
#include <QTemporaryDir>
#include "microwire/Engine.h"
#include "app/Composition.h"
#include "sim/SimProgrammer.h"

namespace {
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
}

class TstSim : public QObject {
    Q_OBJECT
private slots:
    void continuedClockingReadsNextWord();
    void powerCycleLocksButKeepsContents();
    void writeCycleShowsBusyThenReady();
    void fiftyNineSignalsBusyOnAck();
    void imageFilePersists();
    void imageOfWrongSizeIsRefused();
    void environment_data();
    void environment();
    void onlyLpt1IsPresent();
};

void TstSim::continuedClockingReadsNextWord()
{
    SimProgrammer sim(1);
    Port port(sim);
    Engine engine(port);
    QVERIFY(port.DetectPort(0x378) && port.PowerOn());
    engine.SendInstruction(instruction::EWEN, 6, 0, true);
    engine.WriteWord(6, 7, 16, 0xABCD);
    engine.WriteWord(6, 8, 16, 0x1357);
    QCOMPARE(engine.ReadWord(7, 6, 16), 0xABCD);
    // Same READ, but keep clocking 16 more bits without a new instruction.
    port.OrgHigh();
    port.CsHigh();
    for (int bit : {1, 1, 0, 0, 0, 0, 1, 1, 1}) { // start, 10, address 7
        port.DiPut(bit);
        port.ClkPulse();
    }
    QCOMPARE(port.ReadDO(), 0); // dummy 0
    int first = 0, second = 0;
    for (int i = 0; i < 16; ++i) {
        port.ClkPulse();
        first = first << 1 | port.ReadDO();
    }
    for (int i = 0; i < 16; ++i) {
        port.ClkPulse();
        second = second << 1 | port.ReadDO();
    }
    port.CsLow();
    QCOMPARE(first, 0xABCD);
    QCOMPARE(second, 0x1357);
}

void TstSim::powerCycleLocksButKeepsContents()
{
    SimProgrammer sim(1);
    Port port(sim);
    Engine engine(port);
    QVERIFY(port.DetectPort(0x378) && port.PowerOn());
    QCOMPARE(engine.SendInstruction(instruction::EWEN, 6, 0, true), 0);
    QVERIFY(sim.memory()->writeEnabled());
    QCOMPARE(engine.WriteWord(6, 0, 16, 0x4242), 0);
    port.PowerOff();
    port.PowerOn();
    QVERIFY(!sim.memory()->writeEnabled());
    QCOMPARE(engine.WriteWord(6, 0, 16, 0x1111), -4);
    QCOMPARE(engine.ReadWord(0, 6, 16), 0x4242);
}

void TstSim::writeCycleShowsBusyThenReady()
{
    SimProgrammer sim(1);
    Port port(sim);
    Engine engine(port);
    QVERIFY(port.DetectPort(0x378) && port.PowerOn());
    engine.SendInstruction(instruction::EWEN, 6, 0, true);
    const uint64_t before = sim.now();
    QCOMPARE(engine.WriteWord(6, 3, 16, 0x0F0F), 0);
    // The wait lasts the self-timed cycle, in virtual time.
    QVERIFY(sim.now() - before >= kSimChips[Sim93C46].wordCycleUs);
    QVERIFY(sim.now() - before < kSimChips[Sim93C46].wordCycleUs + 1000);
    const uint64_t eral = sim.now();
    QCOMPARE(engine.SendInstruction(instruction::ERAL, 6, 0, true), 0);
    QVERIFY(sim.now() - eral >= kSimChips[Sim93C46].allCycleUs);
}

void TstSim::fiftyNineSignalsBusyOnAck()
{
    SimProgrammer sim(6);
    Port port(sim);
    Engine engine(port);
    QVERIFY(port.DetectPort(0x378) && port.PowerOn());
    engine.SendInstruction(instruction::EWEN, 8, 0, true);
    QCOMPARE(port.ReadBusy(), 1);
    // Send a WRITE by hand and look at Ack while CS is low again.
    port.CsHigh();
    const unsigned word = (5u << 8) | 2;
    for (int bit = 10; bit >= 0; --bit) {
        port.DiPut((word >> bit) & 1);
        port.ClkPulse();
    }
    for (int bit = 15; bit >= 0; --bit) {
        port.DiPut((0x55AA >> bit) & 1);
        port.ClkPulse();
    }
    port.CsLow();
    QCOMPARE(port.ReadBusy(), 0);
    QCOMPARE(port.ReadDO(), 1); // CS low: DO is only the pull-up
    sim.waitMs(6);
    QCOMPARE(port.ReadBusy(), 1);
    QCOMPARE(engine.ReadWord(2, 8, 16), 0x55AA);
}

void TstSim::imageFilePersists()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("mem.bin");
    {
        std::string error;
        auto sim = createSimFromEnvironment("93C06", path.toLocal8Bit().constData(), error);
        QVERIFY(sim);
        QVERIFY(!QFile::exists(path)); // a missing file is a blank memory
        Port port(*sim);
        Engine engine(port);
        QVERIFY(port.DetectPort(0x378) && port.PowerOn());
        engine.SendInstruction(instruction::EWEN, 6, 0, true);
        QCOMPARE(engine.WriteWord(6, 1, 16, 0x1234), 0);
        QByteArray expected(32, char(0xFF));
        expected[2] = 0x12;
        expected[3] = 0x34;
        QCOMPARE(readAll(path), expected);
    }
    std::string error;
    auto again = createSimFromEnvironment("93c06", path.toLocal8Bit().constData(), error);
    QVERIFY(again);
    Port port(*again);
    Engine engine(port);
    QVERIFY(port.DetectPort(0x378) && port.PowerOn());
    QCOMPARE(engine.ReadWord(2, 7, 8), 0x12); // bytes 2 and 3 in 8-bit words
    QCOMPARE(engine.ReadWord(3, 7, 8), 0x34);
}

void TstSim::imageOfWrongSizeIsRefused()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("mem.bin");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(100, 'x'));
    f.close();
    std::string error;
    QVERIFY(!createSimFromEnvironment("93C46", path.toLocal8Bit().constData(), error));
    QVERIFY(QString::fromStdString(error).contains("100"));
    QCOMPARE(readAll(path), QByteArray(100, 'x')); // never truncated
}

void TstSim::environment_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("93C46") << QByteArray("93C46") << true;
    QTest::newRow("59c22") << QByteArray("59c22") << true;
    QTest::newRow("none") << QByteArray("none") << true;
    QTest::newRow("93C47") << QByteArray("93C47") << false;
    QTest::newRow("garbage") << QByteArray("x; rm") << false;
}

void TstSim::environment()
{
    QFETCH(QByteArray, value);
    QFETCH(bool, accepted);
    qputenv("VELKOR_SIM", value);
    qunsetenv("VELKOR_SIM_IMAGE");
    std::string error;
    auto backend = createBackend(error);
    QCOMPARE(bool(backend), accepted);
    if (!accepted) {
        QVERIFY(QString::fromStdString(error).contains(
            "93C06, 93C46, 93C56, 93C66, 93C76, 93C86, 59C11, 59C22, 59C13, none"));
    } else {
        QCOMPARE(QString::fromStdString(backend->name()), QString("simulation"));
    }
    qunsetenv("VELKOR_SIM");
}

void TstSim::onlyLpt1IsPresent()
{
    SimProgrammer sim(1);
    Port port(sim);
    QVERIFY(!port.DetectPort(0x278));
    QVERIFY(!port.DetectPort(0x3BC));
    QVERIFY(port.DetectPort(0x378));
    QCOMPARE(sim.strayAccesses(), uint64_t(0));
}

QTEST_APPLESS_MAIN(TstSim)
#include "tst_sim.moc"
