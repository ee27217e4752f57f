#include <QtTest>
#include <functional>
#include <memory>
#include "FakeSystem.h"
#include "commands/Programmer.h"
#include "commands/PortCommands.h"
#include "support/FakeView.h"

namespace {
// The backend as createHardwareBackend() builds it, over fakes.
struct Rig {
    FakeTree tree;
    FakePpdev ppdev;
    FakeDirectIo io;
    FakeView view;
    std::unique_ptr<Programmer> p;

    void start()
    {
        auto direct = std::make_unique<DirectIoAccess>(io);
        p = std::make_unique<Programmer>(std::make_unique<PpdevAccess>(ppdev, tree.paths, std::move(direct)));
        p->attach(&view);
    }
    PpdevAccess& access() { return static_cast<PpdevAccess&>(*p->raw); }
    Port& port() { return p->port; }
    // The three ports as a BIOS lists them: LPT1, LPT2, LPT3.
    void addAllPorts(const FakeDevice& device)
    {
        tree.addProc(0, "888\t1912");
        tree.addProc(1, "632\t1656");
        tree.addProc(2, "956\t0");
        for (int n = 0; n < 3; ++n)
            ppdev.devices[tree.device(n)] = device;
    }
    void choose(int index)
    {
        view.choice = index;
        portcommands::RGportClick(*p, view);
    }
};

bool isPortRegister(unsigned long address)
{
    for (unsigned long base : {0x378ul, 0x278ul, 0x3BCul})
        if (address >= base && address <= base + 2)
            return true;
    return false;
}

using Setup = std::function<void(Rig&)>;
}
Q_DECLARE_METATYPE(Setup)

class TstPpdev : public QObject {
    Q_OBJECT
private slots:
    void findsTheDeviceOfABaseAddress_data();
    void findsTheDeviceOfABaseAddress();
    void activatesThePortExclusively();
    void switchingPortsGivesThePreviousOneBack();
    void unavailablePortsFailCleanly_data();
    void unavailablePortsFailCleanly();
    void directIoOnlyWhenPpdevHasNoDevice();
};

void TstPpdev::findsTheDeviceOfABaseAddress_data()
{
    QTest::addColumn<bool>("withTree");
    QTest::addColumn<int>("base");
    QTest::addColumn<int>("parport");
    QTest::newRow("0x378 is parport1") << true << 0x378 << 1;
    QTest::newRow("0x278 is parport0") << true << 0x278 << 0;
    QTest::newRow("0x3BC is parport3, base without ECP") << true << 0x3BC << 3;
    QTest::newRow("second field is not the base") << true << 1912 << -1;
    QTest::newRow("address with no port") << true << 0x2F8 << -1;
    QTest::newRow("no parport driver at all") << false << 0x378 << -1;
}

void TstPpdev::findsTheDeviceOfABaseAddress()
{
    QFETCH(bool, withTree);
    QFETCH(int, base);
    QFETCH(int, parport);
    FakeTree tree;
    if (withTree) {
        tree.addProc(0, "632\t1656");
        tree.addProc(1, "888\t1912");
        tree.addProc(3, "956\t0");
        QDir().mkpath(QString::fromStdString(tree.paths.procRoot) + "/default");
        QDir().mkpath(QString::fromStdString(tree.paths.procRoot) + "/parportX");
    }
    QCOMPARE(findParport(tree.paths.procRoot, static_cast<uint16_t>(base)), parport);
}

void TstPpdev::activatesThePortExclusively()
{
    Rig r;
    r.tree.addProc(1, "888\t1912");
    r.ppdev.devices[r.tree.device(1)] = FakeDevice{};
    r.start();
    FakeDevice& dev = r.ppdev.devices[r.tree.device(1)];

    QVERIFY(r.port().DetectPort(0x378));
    QCOMPARE(r.access().name(), std::string("ppdev"));
    QCOMPARE(r.access().device(), r.tree.device(1));
    // Exclusive registration must come before the claim.
    const std::vector<std::string> opening(r.ppdev.log.begin(), r.ppdev.log.begin() + 3);
    QCOMPARE(opening, (std::vector<std::string>{"open " + r.tree.device(1), "PPEXCL", "PPCLAIM"}));
    QVERIFY(dev.claimed && dev.exclusive);
    // The read-back test went through the data register, and left it at 0.
    QCOMPARE(r.ppdev.dataWrites, (std::vector<uint8_t>{0xFF, 0xFF, 0x00, 0x00}));
    // Control: bit 5 through PPDATADIR, the four output bits written back as read.
    QVERIFY(!dev.reverse);
    QCOMPARE(dev.control, uint8_t(0xCC));
    QVERIFY(r.ppdev.log.end() != std::find(r.ppdev.log.begin(), r.ppdev.log.end(), "PPWCONTROL 12"));
    QVERIFY(r.ppdev.log.end() == std::find(r.ppdev.log.begin(), r.ppdev.log.end(), "unclaimed access"));

    // Line operations and inputs reach the device's registers.
    QVERIFY(r.port().PowerOn());
    QVERIFY(r.port().CsHigh());
    QCOMPARE(dev.data, uint8_t(0xF4));
    QVERIFY(r.port().PowerPresent());
    dev.status = 0x7F;
    QCOMPARE(r.port().ReadDO(), 1);
    QCOMPARE(r.port().ReadBusy(), 1);
    dev.status = 0x37; // DO low, Ack low
    QCOMPARE(r.port().ReadDO(), 0);
    QCOMPARE(r.port().ReadBusy(), 0);

    // Destroying the programmer (the program ending) gives the port back.
    r.p.reset();
    QVERIFY(!r.ppdev.anyOpen());
    QVERIFY(!dev.claimed);
    QCOMPARE(r.ppdev.log.back(), std::string("close"));
    QCOMPARE(r.ppdev.log[r.ppdev.log.size() - 2], std::string("PPRELEASE"));
}

void TstPpdev::switchingPortsGivesThePreviousOneBack()
{
    Rig r;
    r.addAllPorts(FakeDevice{});
    r.start();
    r.choose(0);
    QCOMPARE(r.view.statusText, std::string("Le port parallèle LPT1 a été activé."));
    QVERIFY(r.ppdev.devices[r.tree.device(0)].claimed);

    r.choose(1);
    QCOMPARE(r.view.statusText, std::string("Le port parallèle LPT2 a été activé."));
    QVERIFY(!r.ppdev.devices[r.tree.device(0)].claimed);
    QVERIFY(r.ppdev.devices[r.tree.device(1)].claimed);
    QCOMPARE(r.ppdev.devices[r.tree.device(0)].data, uint8_t(0)); // left with every line low
    QCOMPARE(r.ppdev.open_.size(), size_t(1));
    QCOMPARE(r.ppdev.mostOpen, size_t(1));

    r.choose(4);
    QCOMPARE(r.view.statusText, std::string("Port désactivé."));
    QVERIFY(!r.ppdev.anyOpen());
    QVERIFY(!r.ppdev.devices[r.tree.device(1)].claimed);
}

void TstPpdev::unavailablePortsFailCleanly_data()
{
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<bool>("ppdevTried");
    QTest::newRow("no parallel port") << Setup([](Rig&) {}) << false;
    QTest::newRow("no parallel port, process has the I/O privilege")
        << Setup([](Rig& r) { r.io.privileged = true; }) << false;
    QTest::newRow("user not in group lp") << Setup([](Rig& r) {
        FakeDevice d;
        d.openErrno = EACCES;
        r.addAllPorts(d);
    }) << true;
    QTest::newRow("user not in group lp, process has the I/O privilege") << Setup([](Rig& r) {
        FakeDevice d;
        d.openErrno = EACCES;
        r.addAllPorts(d);
        r.io.privileged = true;
    }) << true;
    QTest::newRow("port held by the printer driver") << Setup([](Rig& r) {
        FakeDevice d;
        d.claimErrno = EBUSY;
        r.addAllPorts(d);
    }) << true;
    QTest::newRow("ppdev module not loaded") << Setup([](Rig& r) {
        r.tree.addProc(0, "888\t1912");
        r.tree.addProc(1, "632\t1656");
        r.tree.addProc(2, "956\t0");
    }) << true;
    QTest::newRow("nothing answers behind the device") << Setup([](Rig& r) {
        FakeDevice d;
        d.floating = true;
        r.addAllPorts(d);
    }) << true;
}

void TstPpdev::unavailablePortsFailCleanly()
{
    QFETCH(Setup, setup);
    QFETCH(bool, ppdevTried);
    Rig r;
    setup(r);
    r.start();
    for (int index = 0; index < 3; ++index) {
        r.choose(index);
        const std::string n = std::to_string(index + 1);
        QCOMPARE(r.view.statusText, "Le port parallèle LPT" + n + " est indisponible !");
        QCOMPARE(r.view.portState, 4);
        QCOMPARE(r.view.choice, 4);
        QCOMPARE(r.port().PortBase, uint16_t(0));
        QVERIFY(!r.port().CsHigh());
    }
    QCOMPARE(r.ppdev.log.empty(), !ppdevTried);
    QVERIFY(!r.ppdev.anyOpen());
    for (const auto& device : r.ppdev.devices)
        QVERIFY(!device.second.claimed);
    // Nothing but the three ports' registers was asked for or touched, and
    // nothing stays granted.
    for (const auto& range : r.io.requested) {
        QVERIFY(isPortRegister(range.first));
        QVERIFY(isPortRegister(range.first + range.second - 1));
    }
    for (uint16_t address : r.io.touched)
        QVERIFY2(isPortRegister(address), qPrintable(QString::number(address, 16)));
    QVERIFY(r.io.forbidden.empty());
    QVERIFY(r.io.granted.empty());
}

void TstPpdev::directIoOnlyWhenPpdevHasNoDevice()
{
    Rig r;
    r.io.privileged = true;
    r.io.ports = {{0x278, 0x00}, {0x279, 0x7F}, {0x27A, 0xEC}};
    r.start();

    QVERIFY(r.port().DetectPort(0x278));
    QCOMPARE(r.access().lastClaim(), PpdevAccess::Claim::Fallback);
    QCOMPARE(r.access().name(), std::string("ioperm"));
    QCOMPARE(r.io.granted, (std::set<uint16_t>{0x278, 0x279, 0x27A}));
    QCOMPARE(r.io.ports[0x27A], uint8_t(0xCC));
    QVERIFY(r.port().PowerOn());
    QCOMPARE(r.io.ports[0x278], uint8_t(0xF0));

    // Accesses outside the active port never reach the instructions.
    r.io.touched.clear();
    r.p->raw->out(0x80, 0x12);
    r.p->raw->out(0x378, 0x12);
    QCOMPARE(r.p->raw->in(0x3F8), uint8_t(0xFF));
    QVERIFY(r.io.touched.empty());

    r.port().DetectPort(0x278);
    r.port().Deactivate();
    QVERIFY(r.io.granted.empty());
    QCOMPARE(r.io.ports[0x278], uint8_t(0x00));
    QVERIFY(r.io.forbidden.empty());

    // A ppdev device that refuses us is not bypassed.
    r.tree.addProc(0, "888\t1912");
    FakeDevice denied;
    denied.openErrno = EACCES;
    r.ppdev.devices[r.tree.device(0)] = denied;
    r.io.requested.clear();
    QVERIFY(!r.port().DetectPort(0x378));
    QCOMPARE(r.access().lastClaim(), PpdevAccess::Claim::Denied);
    QVERIFY(r.io.requested.empty());
}

QTEST_GUILESS_MAIN(TstPpdev)
#include "tst_ppdev.moc"
