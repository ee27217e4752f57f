#include <QtTest>
#include <functional>
#include "port/Port.h"
#include "support/Recorder.h"

namespace {
struct Indicator : SupplyIndicator {
    void showSupply(bool on) override { shown.push_back(on); }
    std::vector<bool> shown;
};

struct Fixture {
    Recorder raw{1};
    Port port{raw};
    Indicator indicator;
    Fixture() { port.setIndicator(&indicator); }
};
using LineOp = std::function<bool(Port&)>;
}
Q_DECLARE_METATYPE(LineOp)

class TstPort : public QObject {
    Q_OBJECT
private slots:
    void detectRefusesOtherAddresses();
    void detectRejectsPortThatDoesNotReadBack();
    void detectLeavesLinesLowAndControlBit5Clear();
    void detectFailsWhenPortAbsent();
    void lineOperations_data();
    void lineOperations();
    void lineOperationsNeedAnActivePort_data();
    void lineOperationsNeedAnActivePort();
    void powerOnKeepsControlLinesAndWaits();
    void powerOffAndPresence();
    void inputsAreSampledTwice();
};

void TstPort::detectRefusesOtherAddresses()
{
    Fixture f;
    QVERIFY(!f.port.DetectPort(0x2F8));
    QCOMPARE(f.port.PortBase, uint16_t(0));
    QCOMPARE(f.raw.accesses(), 0);
    QCOMPARE(f.indicator.shown, std::vector<bool>{false});
}

void TstPort::detectRejectsPortThatDoesNotReadBack()
{
    Fixture f;
    f.raw.sim.noReadBack = true;
    QVERIFY(!f.port.DetectPort(0x378));
    QCOMPARE(f.port.PortBase, uint16_t(0));
    QCOMPARE(f.raw.sim.dataLines(), uint8_t(0x00));
    QCOMPARE(f.raw.sim.claimed(), uint16_t(0)); // given back
}

void TstPort::detectLeavesLinesLowAndControlBit5Clear()
{
    Fixture f;
    f.raw.sim.claim(0x378);
    f.raw.sim.out(0x37A, 0xEF);
    f.raw.sim.out(0x378, 0xB5);
    f.raw.sim.release();
    f.port.DataShadow = 0x5A;
    QVERIFY(f.port.DetectPort(0x378));
    QCOMPARE(f.port.PortBase, uint16_t(0x378));
    QCOMPARE(f.port.DataShadow, uint8_t(0));
    QCOMPARE(f.raw.sim.dataLines(), uint8_t(0));
    QCOMPARE(f.raw.sim.in(0x37A), uint8_t(0xCF));
}

void TstPort::detectFailsWhenPortAbsent()
{
    Fixture f;
    f.raw.sim.portAbsent = true;
    QVERIFY(!f.port.DetectPort(0x378));
    QCOMPARE(f.port.PortBase, uint16_t(0));
    QCOMPARE(f.raw.accesses(), 0);
}

void TstPort::lineOperations_data()
{
    QTest::addColumn<LineOp>("op");
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("after");
    QTest::addColumn<int>("writes");
    QTest::newRow("CsHigh") << LineOp([](Port& p) { return p.CsHigh(); }) << 0x00 << 0x04 << 2;
    QTest::newRow("CsLow") << LineOp([](Port& p) { return p.CsLow(); }) << 0xFF << 0xFB << 2;
    QTest::newRow("ClkHigh") << LineOp([](Port& p) { return p.ClkHigh(); }) << 0x00 << 0x02 << 2;
    QTest::newRow("ClkLow") << LineOp([](Port& p) { return p.ClkLow(); }) << 0xFF << 0xFD << 2;
    QTest::newRow("ClkPulse ends low") << LineOp([](Port& p) { return p.ClkPulse(); }) << 0xF6 << 0xF4 << 6;
    QTest::newRow("DiHigh") << LineOp([](Port& p) { return p.DiHigh(); }) << 0x00 << 0x08 << 2;
    QTest::newRow("DiLow") << LineOp([](Port& p) { return p.DiLow(); }) << 0xFF << 0xF7 << 2;
    QTest::newRow("DiPut 2 is high") << LineOp([](Port& p) { return p.DiPut(2); }) << 0x00 << 0x08 << 2;
    QTest::newRow("DiPut 0 is low") << LineOp([](Port& p) { return p.DiPut(0); }) << 0xFF << 0xF7 << 2;
    QTest::newRow("OrgHigh") << LineOp([](Port& p) { return p.OrgHigh(); }) << 0x00 << 0x10 << 2;
    QTest::newRow("OrgLow") << LineOp([](Port& p) { return p.OrgLow(); }) << 0xFF << 0xEF << 2;
    QTest::newRow("PowerOff clears every line") << LineOp([](Port& p) { return p.PowerOff(); }) << 0xFE << 0x00 << 2;
}

void TstPort::lineOperations()
{
    QFETCH(LineOp, op);
    QFETCH(int, before);
    QFETCH(int, after);
    QFETCH(int, writes);
    Fixture f;
    QVERIFY(f.port.DetectPort(0x378));
    f.port.DataShadow = static_cast<uint8_t>(before);
    f.raw.clear();
    QVERIFY(op(f.port));
    QCOMPARE(int(f.port.DataShadow), after);
    QCOMPARE(int(f.raw.sim.dataLines()), after);
    QCOMPARE(f.raw.writes, writes);
    QCOMPARE(f.raw.reads, 0);
}

void TstPort::lineOperationsNeedAnActivePort_data()
{
    lineOperations_data();
    QTest::newRow("PowerOn") << LineOp([](Port& p) { return p.PowerOn(); }) << 0 << 0 << 0;
    QTest::newRow("PowerPresent") << LineOp([](Port& p) { return p.PowerPresent(); }) << 0 << 0 << 0;
}

void TstPort::lineOperationsNeedAnActivePort()
{
    QFETCH(LineOp, op);
    Fixture f;
    f.port.DataShadow = 0x5A;
    QVERIFY(!op(f.port));
    QCOMPARE(f.port.DataShadow, uint8_t(0x5A));
    QCOMPARE(f.raw.accesses(), 0);
    QVERIFY(f.indicator.shown.empty());
}

void TstPort::powerOnKeepsControlLinesAndWaits()
{
    Fixture f;
    QVERIFY(f.port.DetectPort(0x378));
    QVERIFY(f.port.CsHigh());
    f.indicator.shown.clear();
    f.raw.clear();
    QVERIFY(f.port.PowerOn());
    QCOMPARE(f.port.DataShadow, uint8_t(0xF4));
    QCOMPARE(f.raw.waits, std::vector<int>{70});
    QVERIFY(f.port.PowerOn());
    QCOMPARE(f.raw.sim.dataLines(), uint8_t(0xF4));
    QCOMPARE(f.raw.writes, 4);
    QCOMPARE(f.raw.waits, (std::vector<int>{70, 70}));
    QCOMPARE(f.indicator.shown, (std::vector<bool>{true, true}));
}

void TstPort::powerOffAndPresence()
{
    Fixture f;
    QVERIFY(f.port.DetectPort(0x378));
    QVERIFY(!f.port.PowerPresent());
    QVERIFY(f.port.PowerOn());
    QVERIFY(f.port.PowerPresent());
    QVERIFY(f.port.OrgLow()); // ORG takes no part in the test
    QVERIFY(f.port.PowerPresent());
    QVERIFY(f.port.PowerOff());
    QVERIFY(!f.port.PowerPresent());
    QCOMPARE(f.raw.sim.dataLines(), uint8_t(0));
    QCOMPARE(f.indicator.shown, (std::vector<bool>{false, true, false}));
}

void TstPort::inputsAreSampledTwice()
{
    Fixture f;
    QVERIFY(f.port.DetectPort(0x378));
    f.raw.clear();
    // Unpowered: the DO pull-up has no supply; Busy (not connected) floats high.
    QCOMPARE(f.port.ReadDO(), 0);
    QCOMPARE(f.port.ReadBusy(), 1);
    QCOMPARE(f.raw.reads, 4);
    QVERIFY(f.port.PowerOn());
    QCOMPARE(f.port.ReadDO(), 1);
    f.raw.sim.doStuckLow = true;
    QCOMPARE(f.port.ReadDO(), 0);
}

QTEST_APPLESS_MAIN(TstPort)
#include "tst_port.moc"
