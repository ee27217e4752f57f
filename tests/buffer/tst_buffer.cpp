#include <QtTest>
#include <random>
#include "buffer/Organisation.h"
#include "buffer/Transforms.h"
#include "buffer/ValueEntry.h"

namespace {
BufferArray pattern(int mask)
{
    BufferArray b;
    for (int i = 0; i < kBufferSize; ++i)
        b[i] = (i * 2654435761u >> 7) & mask;
    return b;
}
using Transform = void (*)(BufferArray&, bool);
}
Q_DECLARE_METATYPE(Transform)

class TstBuffer : public QObject {
    Q_OBJECT
private slots:
    void wordsToBytesAndBack();
    void bytesToWordsAndBack();
    void selectionColumnsFollowTheWord();
    void transforms_data();
    void transforms();
    void transformsTwiceRestore_data();
    void transformsTwiceRestore();
    void cloneAndRandom();
    void valueKeys_data();
    void valueKeys();
    void valueEnterAndEscape();
    void valueTexts();
};

void TstBuffer::wordsToBytesAndBack()
{
    BufferArray b = pattern(0xFFFF);
    b[0] = 0x1234;
    const BufferArray words = b;
    organisation::toBytes(b);
    QCOMPARE(b[0], 0x12);
    QCOMPARE(b[1], 0x34);
    for (int i = 0; i < 1024; ++i) {
        QCOMPARE(b[2 * i], (words[i] >> 8) & 0xFF);
        QCOMPARE(b[2 * i + 1], words[i] & 0xFF);
    }
    organisation::toWords(b);
    for (int i = 0; i < 1024; ++i)
        QCOMPARE(b[i], words[i]);
}

void TstBuffer::bytesToWordsAndBack()
{
    BufferArray b = pattern(0xFF);
    const BufferArray bytes = b;
    organisation::toWords(b);
    for (int i = 0; i < 1024; ++i)
        QCOMPARE(b[i], bytes[2 * i] * 256 + bytes[2 * i + 1]);
    // The upper half keeps its bytes until the next switch overwrites it.
    for (int i = 1024; i < kBufferSize; ++i)
        QCOMPARE(b[i], bytes[i]);
    organisation::toBytes(b);
    QCOMPARE(b, bytes);
}

void TstBuffer::selectionColumnsFollowTheWord()
{
    // Word 5 is row 1, column 6; its high byte is column 11, address 10.
    QCOMPARE(organisation::columnFor8(6), 11);
    QCOMPARE(organisation::cellAddress(false, 11, 1), 10);
    QCOMPARE(organisation::columnFor16(11), 6);
    QCOMPARE(organisation::columnFor16(12), 6);
    QCOMPARE(organisation::cellAddress(true, 6, 1), 5);
    QCOMPARE(organisation::cellAddress(true, 1, 3), 16);
    QCOMPARE(organisation::cellAddress(false, 16, 128), 0x7FF);
}

void TstBuffer::transforms_data()
{
    QTest::addColumn<Transform>("transform");
    QTest::addColumn<bool>("mode16");
    QTest::addColumn<QVector<int>>("before");
    QTest::addColumn<QVector<int>>("after");
    QTest::addColumn<int>("fillAfter"); // every other entry of the range, -1: untouched
    QTest::newRow("00 16") << Transform(transforms::fillZero) << true << QVector<int>{0x1234} << QVector<int>{0} << 0;
    QTest::newRow("00 8") << Transform(transforms::fillZero) << false << QVector<int>{0x12} << QVector<int>{0} << 0;
    QTest::newRow("FF 16") << Transform(transforms::fillOnes) << true << QVector<int>{0} << QVector<int>{0xFFFF}
                           << 0xFFFF;
    QTest::newRow("FF 8") << Transform(transforms::fillOnes) << false << QVector<int>{0} << QVector<int>{0xFF} << 0xFF;
    QTest::newRow("swap 16") << Transform(transforms::swapBytes) << true << QVector<int>{0x1234, 0x12345678}
                             << QVector<int>{0x3412, 0x12347856} << -1;
    QTest::newRow("swap 8") << Transform(transforms::swapBytes) << false << QVector<int>{0x12, 0x34, 0x56, 0x78}
                            << QVector<int>{0x34, 0x12, 0x78, 0x56} << -1;
    QTest::newRow("complement 16") << Transform(transforms::complement) << true << QVector<int>{0x1234}
                                   << QVector<int>{0xEDCB} << -1;
    QTest::newRow("complement 8") << Transform(transforms::complement) << false << QVector<int>{0x12}
                                  << QVector<int>{0xED} << -1;
}

void TstBuffer::transforms()
{
    QFETCH(Transform, transform);
    QFETCH(bool, mode16);
    QFETCH(QVector<int>, before);
    QFETCH(QVector<int>, after);
    QFETCH(int, fillAfter);
    BufferArray b;
    b.fill(0x77);
    for (int i = 0; i < before.size(); ++i)
        b[i] = before[i];
    transform(b, mode16);
    for (int i = 0; i < after.size(); ++i)
        QCOMPARE(b[i], after[i]);
    const int range = mode16 ? 1024 : 2048;
    if (fillAfter >= 0) {
        for (int i = 0; i < range; ++i)
            QCOMPARE(b[i], fillAfter);
    }
    // The upper half serves nothing in 16-bit organisation and is never touched.
    for (int i = range; i < kBufferSize; ++i)
        QCOMPARE(b[i], 0x77);
}

void TstBuffer::transformsTwiceRestore_data()
{
    QTest::addColumn<Transform>("transform");
    QTest::addColumn<bool>("mode16");
    QTest::newRow("swap 16") << Transform(transforms::swapBytes) << true;
    QTest::newRow("swap 8") << Transform(transforms::swapBytes) << false;
    QTest::newRow("complement 16") << Transform(transforms::complement) << true;
    QTest::newRow("complement 8") << Transform(transforms::complement) << false;
}

void TstBuffer::transformsTwiceRestore()
{
    QFETCH(Transform, transform);
    QFETCH(bool, mode16);
    const BufferArray original = pattern(mode16 ? 0xFFFF : 0xFF);
    BufferArray b = original;
    transform(b, mode16);
    QVERIFY(b != original);
    transform(b, mode16);
    QCOMPARE(b, original);
}

void TstBuffer::cloneAndRandom()
{
    BufferArray b = pattern(0xFFFF);
    b[5] = 0x1234;
    transforms::clone(b, true, 5);
    for (int i = 0; i < 1024; ++i)
        QCOMPARE(b[i], 0x1234);

    // Random bytes stay bytes, so the next switch gives words in range.
    std::mt19937 generator(42);
    b.fill(-1);
    transforms::randomFill(b, false, generator);
    int distinct = 0;
    std::array<bool, 256> seen{};
    for (int i = 0; i < kBufferSize; ++i) {
        QVERIFY(b[i] >= 0 && b[i] <= 0xFF);
        if (!seen[b[i]]) {
            seen[b[i]] = true;
            ++distinct;
        }
    }
    QVERIFY(distinct > 200);
    organisation::toWords(b);
    for (int i = 0; i < 1024; ++i)
        QVERIFY(b[i] >= 0 && b[i] <= 0xFFFF);

    b.fill(-1);
    transforms::randomFill(b, true, generator);
    bool high = false;
    for (int i = 0; i < 1024; ++i) {
        QVERIFY(b[i] >= 0 && b[i] <= 0xFFFF);
        high = high || b[i] > 0xFF;
    }
    QVERIFY(high);
    QCOMPARE(b[1024], -1);
}

void TstBuffer::valueKeys_data()
{
    QTest::addColumn<bool>("mode16");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QStringList>("fields");
    QTest::newRow("digits shift in from the right")
        << true << 0x00FF << "12aB" << QStringList{"0FF1", "FF12", "F12A", "12AB"};
    QTest::newRow("backspace shifts a zero in") << true << 0x12AB << "\b" << QStringList{"012A"};
    QTest::newRow("backspace on 00") << false << 0x00 << "\b" << QStringList{"00"};
    QTest::newRow("8-bit") << false << 0xFF << "37" << QStringList{"F3", "37"};
    QTest::newRow("other characters ignored")
        << true << 0xBEEF << "g -G\t" << QStringList{"BEEF", "BEEF", "BEEF", "BEEF", "BEEF"};
    QTest::newRow("only the low byte in 8-bit") << false << 0x1234 << "" << QStringList{};
}

void TstBuffer::valueKeys()
{
    QFETCH(bool, mode16);
    QFETCH(int, value);
    QFETCH(QString, keys);
    QFETCH(QStringList, fields);
    valueentry::ValueEntry entry;
    std::string field = valueentry::prepare(entry, value, mode16);
    QCOMPARE(entry.DigitCount, mode16 ? 4 : 2);
    QCOMPARE(entry.DialogValue, value & (mode16 ? 0xFFFF : 0xFF));
    QCOMPARE(int(field.size()), entry.DigitCount);
    for (int i = 0; i < keys.size(); ++i) {
        const auto action = valueentry::keyPress(entry, field, keys[i].toLatin1());
        QVERIFY(action == valueentry::KeyAction::Stay);
        QCOMPARE(QString::fromStdString(field), fields[i]);
    }
}

void TstBuffer::valueEnterAndEscape()
{
    valueentry::ValueEntry entry;
    std::string field = valueentry::prepare(entry, 0x00FF, true);
    for (char c : std::string("12aB"))
        valueentry::keyPress(entry, field, c);
    QVERIFY(valueentry::keyPress(entry, field, 13) == valueentry::KeyAction::Accept);
    QCOMPARE(entry.DialogValue, 0x12AB);
    QCOMPARE(QString::fromStdString(field), QString("0x12AB"));

    // Enter without typing gives the shown value back.
    field = valueentry::prepare(entry, 0x5A, false);
    QVERIFY(valueentry::keyPress(entry, field, 13) == valueentry::KeyAction::Accept);
    QCOMPARE(entry.DialogValue, 0x5A);

    field = valueentry::prepare(entry, 0x1234, true);
    QVERIFY(valueentry::keyPress(entry, field, 27) == valueentry::KeyAction::Close);
    QCOMPARE(QString::fromStdString(field), QString("1234"));

    // The cursor timer leaves the caret alone only at the end, unselected.
    QVERIFY(!valueentry::caretMisplaced(entry, 4, false));
    QVERIFY(valueentry::caretMisplaced(entry, 2, false));
    QVERIFY(valueentry::caretMisplaced(entry, 4, true));
    entry.KeyBusy = true;
    QVERIFY(!valueentry::caretMisplaced(entry, 2, false));
}

void TstBuffer::valueTexts()
{
    valueentry::ValueEntry entry;
    valueentry::prepare(entry, 0x00FF, true);
    QCOMPARE(QString::fromStdString(valueentry::addressText(18)), QString("Adresse = $012"));
    QCOMPARE(QString::fromStdString(valueentry::defaultValueText(entry)), QString("Valeur par défaut = $00FF"));
    valueentry::prepare(entry, 0x0A, false);
    QCOMPARE(QString::fromStdString(valueentry::defaultValueText(entry)), QString("Valeur par défaut = $0A"));
}

QTEST_APPLESS_MAIN(TstBuffer)
#include "tst_buffer.moc"
