#include <QtTest>
#include "microwire/Engine.h"
#include "microwire/MemoryTypes.h"
#include "sim/SimProgrammer.h"

namespace {
// A powered, unlocked programmer with the given memory type at LPT1.
struct Bench {
    SimProgrammer sim;
    Port port{sim};
    Engine engine{port};
    Geometry geo;
    explicit Bench(int type, bool mode16 = true) : sim(type)
    {
        geo.UpdateGeometry(type, mode16);
        if (!port.DetectPort(0x378) || !port.PowerOn())
            qFatal("simulated port did not come up");
    }
};
}

class TstEngine : public QObject {
    Q_OBJECT
private slots:
    void roundTripEveryType_data();
    void roundTripEveryType();
};

void TstEngine::roundTripEveryType_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("mode16");
    for (int t = 0; t < kMemoryTypeCount; ++t)
        for (bool m : {true, false})
            QTest::newRow(qPrintable(QString("%1 %2").arg(kMemoryTypes[t].name).arg(m ? 16 : 8))) << t << m;
}

void TstEngine::roundTripEveryType()
{
    QFETCH(int, type);
    QFETCH(bool, mode16);
    Bench b(type, mode16);
    const int mask = mode16 ? 0xFFFF : 0xFF;
    std::vector<int32_t> words(b.geo.WordCount);
    for (int i = 0; i < b.geo.WordCount; ++i)
        words[i] = (i * 7919 + 0x1234) & mask;
    QCOMPARE(b.engine.SendInstruction(instruction::EWEN, b.geo.AddressBits, 0, mode16), 0);
    QCOMPARE(b.engine.WriteAll(b.geo.AddressBits, b.geo.WordBits, words.data(), b.geo.WordCount), 0);
    std::vector<int32_t> back(b.geo.WordCount, -1);
    QCOMPARE(b.engine.ReadAll(b.geo.WordCount, b.geo.AddressBits, b.geo.WordBits, back.data()), 0);
    QCOMPARE(back, words);
    // The memory image holds the same bytes, high byte first.
    const auto& bytes = b.sim.memory()->bytes();
    for (int i = 0; i < b.geo.WordCount; ++i) {
        const int stored = mode16 ? (bytes[2 * i] << 8 | bytes[2 * i + 1]) : bytes[i];
        QCOMPARE(stored, words[i]);
    }
}

QTEST_APPLESS_MAIN(TstEngine)
#include "tst_engine.moc"
