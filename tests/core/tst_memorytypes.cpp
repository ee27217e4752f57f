#include <QtTest>
#include "microwire/MemoryTypes.h"

class TstMemoryTypes : public QObject {
    Q_OBJECT
private slots:
    void everyRowIsConsistent_data();
    void everyRowIsConsistent();
    void geometry_data();
    void geometry();
    void unknownTypeKeepsCountAndAddress();
    void namesLookUp();
};

void TstMemoryTypes::everyRowIsConsistent_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("spareBits"); // address bits beyond what the word count needs
    const int spare[kMemoryTypeCount] = {2, 0, 1, 0, 1, 0, 2, 2, 2};
    for (int i = 0; i < kMemoryTypeCount; ++i)
        QTest::newRow(kMemoryTypes[i].name) << i << spare[i];
}

void TstMemoryTypes::everyRowIsConsistent()
{
    QFETCH(int, index);
    QFETCH(int, spareBits);
    const MemoryTypeInfo& row = kMemoryTypes[index];
    QCOMPARE(row.words16 * 16, row.capacityBits);
    QCOMPARE(row.words8, 2 * row.words16);
    QCOMPARE(row.addressBits8, row.addressBits16 + 1);
    int needed = 0;
    while ((1 << needed) < row.words16)
        ++needed;
    QCOMPARE(row.addressBits16 - needed, spareBits);
    // The 93 items begin with a space, the 59C items do not; only the 93 parts erase one word.
    const bool is93 = QByteArray(row.name).startsWith("93");
    QCOMPARE(row.item[0] == ' ', is93);
    QCOMPARE(row.hasErase, is93);
    QCOMPARE(row.words16 % 8, 0);
}

void TstMemoryTypes::geometry_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("mode16");
    QTest::addColumn<int>("words");
    QTest::addColumn<int>("addressBits");
    QTest::newRow("93C86 x8 is the largest") << 5 << false << 2048 << 11;
    QTest::newRow("93C06 x16") << 0 << true << 16 << 6;
    QTest::newRow("93C46 x16") << 1 << true << 64 << 6;
    QTest::newRow("93C46 x8") << 1 << false << 128 << 7;
    QTest::newRow("59C11 x16: two bits more than the 93C46") << 6 << true << 64 << 8;
    QTest::newRow("59C11 x8") << 6 << false << 128 << 9;
    QTest::newRow("59C22 x16") << 7 << true << 128 << 9;
    QTest::newRow("59C13 x8") << 8 << false << 512 << 11;
}

void TstMemoryTypes::geometry()
{
    QFETCH(int, type);
    QFETCH(bool, mode16);
    QFETCH(int, words);
    QFETCH(int, addressBits);
    Geometry g;
    g.UpdateGeometry(type, mode16);
    QCOMPARE(g.MemoryType, type);
    QCOMPARE(g.Mode16, mode16);
    QCOMPARE(g.WordBits, mode16 ? 16 : 8);
    QCOMPARE(g.WordCount, words);
    QCOMPARE(g.AddressBits, addressBits);
}

void TstMemoryTypes::unknownTypeKeepsCountAndAddress()
{
    Geometry g;
    g.UpdateGeometry(3, true);
    g.UpdateGeometry(9, false);
    QCOMPARE(g.MemoryType, 9);
    QCOMPARE(g.WordBits, 8);
    QCOMPARE(g.WordCount, 256);
    QCOMPARE(g.AddressBits, 8);
}

void TstMemoryTypes::namesLookUp()
{
    QCOMPARE(memoryTypeByName("93c86"), 5);
    QCOMPARE(memoryTypeByName("59C13"), 8);
    QCOMPARE(memoryTypeByName("93C47"), -1);
    QCOMPARE(memoryTypeByName(""), -1);
}

QTEST_APPLESS_MAIN(TstMemoryTypes)
#include "tst_memorytypes.moc"
