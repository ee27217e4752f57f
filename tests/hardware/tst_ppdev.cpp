#include <QtTest>
#include <functional>
#include <memory>
#include "FakeSystem.h"
#include "commands/Programmer.h"
#include "commands/PortCommands.h"
#include "microwire/Results.h"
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
    void lptIsTheKernelsNthPort_data();
    void lptIsTheKernelsNthPort();
    void tellsHowManyPortsTheKernelKnows();
    void directIoOnlyAtTraditionalAddresses_data();
    void directIoOnlyAtTraditionalAddresses();
    void supplyOffBeforeThePortIsGivenBack_data();
    void supplyOffBeforeThePortIsGivenBack();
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
    r.tree.addProc(0, "888\t1912");
    r.ppdev.devices[r.tree.device(0)] = FakeDevice{};
    r.start();
    FakeDevice& dev = r.ppdev.devices[r.tree.device(0)];

    QVERIFY(r.port().DetectPort(0x378));
    QCOMPARE(r.access().name(), std::string("ppdev"));
    QCOMPARE(r.access().device(), r.tree.device(0));
    // Exclusive registration must come before the claim.
    const std::vector<std::string> opening(r.ppdev.log.begin(), r.ppdev.log.begin() + 3);
    QCOMPARE(opening, (std::vector<std::string>{"open " + r.tree.device(0), "PPEXCL", "PPCLAIM"}));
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
    QTest::addColumn<QString>("reason"); // what the status line says after the device
    const QString noDriver = "Linux ne connaît aucun port parallèle : sudo modprobe parport_pc";
    QTest::newRow("no parallel port") << Setup([](Rig&) {}) << false << noDriver;
    QTest::newRow("no parallel port, process has the I/O privilege")
        << Setup([](Rig& r) { r.io.privileged = true; }) << false << noDriver;
    QTest::newRow("parport driver without any port")
        << Setup([](Rig& r) { r.tree.addDriver(); }) << false
        << "Linux ne connaît aucun port parallèle : sudo modprobe parport_pc";
    const QString denied = "accès réservé au groupe lp : sudo usermod -aG lp $USER, puis reconnectez-vous";
    QTest::newRow("user not in group lp") << Setup([](Rig& r) {
        FakeDevice d;
        d.openErrno = EACCES;
        r.addAllPorts(d);
    }) << true << denied;
    QTest::newRow("user not in group lp, process has the I/O privilege") << Setup([](Rig& r) {
        FakeDevice d;
        d.openErrno = EACCES;
        r.addAllPorts(d);
        r.io.privileged = true;
    }) << true << denied;
    QTest::newRow("port held by the printer driver") << Setup([](Rig& r) {
        FakeDevice d;
        d.claimErrno = EBUSY;
        r.addAllPorts(d);
    }) << true << "occupé par lp ou un autre programme : sudo modprobe -r lp, ou fermez-le";
    const QString noPpdev = "aucun pilote ne répond : sudo modprobe ppdev";
    QTest::newRow("ppdev module not loaded") << Setup([](Rig& r) {
        r.tree.addProc(0, "888\t1912");
        r.tree.addProc(1, "632\t1656");
        r.tree.addProc(2, "956\t0");
    }) << true << noPpdev;
    QTest::newRow("device node without its driver") << Setup([](Rig& r) {
        FakeDevice d;
        d.openErrno = ENXIO;
        r.addAllPorts(d);
        r.io.privileged = true;
    }) << true << noPpdev;
    QTest::newRow("nothing answers behind the device") << Setup([](Rig& r) {
        FakeDevice d;
        d.floating = true;
        r.addAllPorts(d);
    }) << true << "le port ne relit pas ses lignes de données";
}

void TstPpdev::unavailablePortsFailCleanly()
{
    QFETCH(Setup, setup);
    QFETCH(bool, ppdevTried);
    QFETCH(QString, reason);
    Rig r;
    setup(r);
    r.start();
    for (int index = 0; index < 3; ++index) {
        r.choose(index);
        const std::string n = std::to_string(index + 1);
        // The sentence unchanged, then the device and why, in parentheses.
        std::string where = r.tree.device(index);
        if (r.access().lastClaim() == PpdevAccess::Claim::Ok)
            where += ", $" + std::string(index == 0 ? "378" : index == 1 ? "278" : "3BC");
        QCOMPARE(r.view.statusText,
                 "Le port parallèle LPT" + n + " est indisponible ! (" + where + " : " + reason.toStdString() + ")");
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

void TstPpdev::lptIsTheKernelsNthPort_data()
{
    QTest::addColumn<QStringList>("kernel"); // base-addr of parport0, parport1...
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("base");
    QTest::newRow("PCIe card as the only port is LPT1") << QStringList{"53264\t53248"} << 0 << 0xD010;
    QTest::newRow("on-board port and card: LPT1") << QStringList{"888\t1912", "53264\t53248"} << 0 << 0x378;
    QTest::newRow("on-board port and card: LPT2") << QStringList{"888\t1912", "53264\t53248"} << 1 << 0xD010;
    QTest::newRow("card found first: the on-board port is LPT2") << QStringList{"59392\t0", "888\t1912"} << 1 << 0x378;
    QTest::newRow("third port at 0x278") << QStringList{"59392\t0", "53264\t0", "632\t1656"} << 2 << 0x278;
}

void TstPpdev::lptIsTheKernelsNthPort()
{
    QFETCH(QStringList, kernel);
    QFETCH(int, index);
    QFETCH(int, base);
    Rig r;
    for (int n = 0; n < kernel.size(); ++n) {
        r.tree.addProc(n, kernel[n]);
        r.ppdev.devices[r.tree.device(n)] = FakeDevice{};
    }
    // A privileged process with a port answering at every traditional
    // address: still only the kernel's device may be used.
    r.io.privileged = true;
    r.io.ports = {{0x378, 0x00}, {0x379, 0x7F}, {0x37A, 0xEC}, {0x278, 0x00}, {0x279, 0x7F}, {0x27A, 0xEC}};
    r.start();
    r.choose(index);

    const std::string device = r.tree.device(index);
    FakeDevice& dev = r.ppdev.devices[device];
    QCOMPARE(r.view.statusText, "Le port parallèle LPT" + std::to_string(index + 1) + " a été activé.");
    QCOMPARE(r.view.portState, index);
    QCOMPARE(r.port().PortBase, uint16_t(base));
    QCOMPARE(r.port().PortName(), lines::lptBase(index + 1));
    QCOMPARE(r.p->raw->directory().device(), device);
    QVERIFY(dev.claimed);
    QCOMPARE(r.ppdev.open_.size(), size_t(1));

    // The lines and inputs are the device's, reached at the port's own base.
    QVERIFY(r.port().PowerOn());
    QVERIFY(r.port().CsHigh());
    QCOMPARE(dev.data, uint8_t(0xF4));
    dev.status = 0x37;
    QCOMPARE(r.port().ReadDO(), 0);
    QCOMPARE(r.port().ReadBusy(), 0);
    QVERIFY(r.port().PowerPresent());
    QVERIFY(r.io.requested.empty());
    QVERIFY(r.io.touched.empty());
    QVERIFY(r.ppdev.log.end() == std::find(r.ppdev.log.begin(), r.ppdev.log.end(), "unclaimed access"));

    // The hint of each item names the device and address the kernel gave.
    for (int n = 0; n < 3; ++n) {
        const std::string hint = portcommands::portHint(*r.p, n + 1);
        if (n < kernel.size())
            QVERIFY2(hint.rfind("LPT" + std::to_string(n + 1) + " : " + r.tree.device(n) + ", $", 0) == 0,
                     hint.c_str());
        else
            QCOMPARE(hint, std::string());
    }
    QCOMPARE(portcommands::portHint(*r.p, index + 1),
             "LPT" + std::to_string(index + 1) + " : " + device + ", $" + hex(unsigned(base), 3));
}

void TstPpdev::tellsHowManyPortsTheKernelKnows()
{
    Rig r;
    r.tree.addProc(0, "53264\t0");
    r.ppdev.devices[r.tree.device(0)] = FakeDevice{};
    r.start();
    r.choose(1);
    QCOMPARE(r.view.statusText, std::string("Le port parallèle LPT2 est indisponible ! (" + r.tree.device(1)
                                            + " : Linux ne connaît qu'un port parallèle)"));
    r.tree.addProc(1, "59392\t0");
    r.choose(2);
    QCOMPARE(r.view.statusText, std::string("Le port parallèle LPT3 est indisponible ! (" + r.tree.device(2)
                                            + " : Linux ne connaît que 2 ports parallèles)"));
}

void TstPpdev::directIoOnlyAtTraditionalAddresses_data()
{
    QTest::addColumn<QStringList>("kernel"); // base-addr of parport0, parport1...
    QTest::addColumn<bool>("withNodes");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("direct"); // the address reached by direct I/O; 0 for none

    QTest::newRow("no parport driver: LPT2 at 0x278") << QStringList{} << false << 1 << 0x278;
    QTest::newRow("kernel knows a card only: LPT2 at 0x278") << QStringList{"53264\t0"} << true << 1 << 0x278;
    QTest::newRow("kernel's LPT1 is a card: its device, not 0x378") << QStringList{"53264\t0"} << true << 0 << 0;
    QTest::newRow("ppdev missing for a known port: no bypass") << QStringList{"888\t1912"} << false << 0 << 0;
    QTest::newRow("0x278 belongs to the kernel's LPT1") << QStringList{"632\t1656"} << true << 1 << 0;
}

void TstPpdev::directIoOnlyAtTraditionalAddresses()
{
    QFETCH(QStringList, kernel);
    QFETCH(bool, withNodes);
    QFETCH(int, index);
    QFETCH(int, direct);
    Rig r;
    for (int n = 0; n < kernel.size(); ++n) {
        r.tree.addProc(n, kernel[n]);
        if (withNodes)
            r.ppdev.devices[r.tree.device(n)] = FakeDevice{};
    }
    r.io.privileged = true;
    for (uint16_t base : {0x378, 0x278, 0x3BC})
        r.io.ports.insert({{base, 0x00}, {uint16_t(base + 1), 0x7F}, {uint16_t(base + 2), 0xEC}});
    r.start();
    r.choose(index);
    if (direct != 0) {
        QCOMPARE(r.port().PortBase, uint16_t(direct));
        QCOMPARE(r.p->raw->name(), std::string("ioperm"));
        QVERIFY(r.port().PowerOn());
        QCOMPARE(r.io.ports[uint16_t(direct)], uint8_t(0xF0));
        QCOMPARE(r.io.requested, (std::vector<std::pair<unsigned long, unsigned long>>{{direct, 3}}));
    } else {
        QVERIFY(r.io.requested.empty());
    }
    for (uint16_t address : r.io.touched)
        QVERIFY(address >= direct && address <= direct + 2);
    QVERIFY(r.io.forbidden.empty());
}

void TstPpdev::supplyOffBeforeThePortIsGivenBack_data()
{
    QTest::addColumn<Setup>("action");
    QTest::addColumn<bool>("reclaimFails"); // every later claim of a device fails
    for (bool fails : {false, true}) {
        const char* tail = fails ? ", later claims failing" : "";
        QTest::addRow("switch to LPT2%s", tail) << Setup([](Rig& r) { r.choose(1); }) << fails;
        QTest::addRow("A&ucun%s", tail) << Setup([](Rig& r) { r.choose(4); }) << fails;
        QTest::addRow("active port tested again%s", tail)
            << Setup([](Rig& r) { r.port().DetectPort(r.port().PortName()); }) << fails;
        QTest::addRow("program ends%s", tail) << Setup([](Rig& r) { r.p.reset(); }) << fails;
    }
}

void TstPpdev::supplyOffBeforeThePortIsGivenBack()
{
    QFETCH(Setup, action);
    QFETCH(bool, reclaimFails);
    Rig r;
    r.addAllPorts(FakeDevice{});
    r.start();
    r.choose(0);
    QVERIFY(r.port().PowerOn());
    QVERIFY(r.port().CsHigh());
    FakeDevice& old = r.ppdev.devices[r.tree.device(0)];
    QCOMPARE(old.data, uint8_t(0xF4));
    if (reclaimFails)
        for (auto& device : r.ppdev.devices)
            device.second.claimErrno = EBUSY;
    r.ppdev.log.clear();

    action(r);
    QCOMPARE(old.data, uint8_t(0x00));
    // The fake refuses register access to a released port: 0x00 went out before.
    QVERIFY(r.ppdev.log.end() == std::find(r.ppdev.log.begin(), r.ppdev.log.end(), "unclaimed access"));
    if (reclaimFails) {
        QVERIFY(!r.ppdev.anyOpen());
        QVERIFY(!old.claimed);
    }
    if (r.p) {
        QVERIFY(!r.view.supplyOn);
        QVERIFY(!r.port().PowerPresent());
    }
}

QTEST_GUILESS_MAIN(TstPpdev)
#include "tst_ppdev.moc"
