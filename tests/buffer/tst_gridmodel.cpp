#include <QtTest>
#include <QSignalSpy>
#include "buffer/GridModel.h"

class TstGridModel : public QObject {
    Q_OBJECT
private slots:
    void headerTexts_data();
    void headerTexts();
    void cellTexts_data();
    void cellTexts();
    void showsWhatTheLastRefreshWrote();
    void layoutSwitchKeepsRows();
};

void TstGridModel::headerTexts_data()
{
    QTest::addColumn<bool>("mode16");
    QTest::addColumn<int>("section");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("row");
    QTest::newRow("16 first") << true << 0 << " $0/8"
                              << " $000";
    QTest::newRow("16 second") << true << 1 << " $1/9"
                               << " $008";
    QTest::newRow("16 last") << true << 7 << " $7/F"
                             << " $038";
    QTest::newRow("16 last row") << true << 127 << ""
                                 << " $3F8";
    QTest::newRow("8 first") << false << 0 << "$0"
                             << " $000 à $00F:";
    QTest::newRow("8 tenth") << false << 10 << "$A"
                             << " $0A0 à $0AF:";
    QTest::newRow("8 last") << false << 15 << "$F"
                            << " $0F0 à $0FF:";
    QTest::newRow("8 last row") << false << 127 << ""
                                << " $7F0 à $7FF:";
}

void TstGridModel::headerTexts()
{
    QFETCH(bool, mode16);
    QFETCH(int, section);
    QFETCH(QString, column);
    QFETCH(QString, row);
    BufferArray buffer;
    buffer.fill(0xFFFF);
    Geometry geo;
    geo.UpdateGeometry(1, mode16);
    GridModel model(buffer, geo);
    QCOMPARE(model.columnCount(), mode16 ? 8 : 16);
    QCOMPARE(model.rowCount(), 128);
    if (!column.isEmpty())
        QCOMPARE(model.headerData(section, Qt::Horizontal).toString(), column);
    QCOMPARE(model.headerData(section, Qt::Vertical).toString(), row);
    QCOMPARE(gridtext::corner(true, 0), QString(" $000"));
    QCOMPARE(gridtext::corner(true, 16), QString(" $010"));
    QCOMPARE(gridtext::corner(false, 0x7FF), QString(" Adresse $7FF"));
    QCOMPARE(gridtext::corner(false, 10), QString(" Adresse $00A"));
}

void TstGridModel::cellTexts_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("mode16");
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("text");
    // Entry i holds 0xAB00 + i (and 0x12345 at 0).
    QTest::newRow("16 word 0 shows 16 bits") << 1 << true << 1 << 1 << " 2345";
    QTest::newRow("16 word 9") << 1 << true << 2 << 2 << " AB09";
    QTest::newRow("16 last used 93C46") << 1 << true << 8 << 8 << " AB3F";
    QTest::newRow("16 first blank 93C46") << 1 << true << 1 << 9 << " ";
    QTest::newRow("16 93C06 row 3 blank") << 0 << true << 1 << 3 << " ";
    QTest::newRow("16 93C06 row 2 used") << 0 << true << 8 << 2 << " AB0F";
    QTest::newRow("8 byte 0 low bits") << 1 << false << 1 << 1 << "45";
    QTest::newRow("8 byte 17") << 1 << false << 2 << 2 << "11";
    QTest::newRow("8 last used 93C46") << 1 << false << 16 << 8 << "7F";
    QTest::newRow("8 first blank 93C46") << 1 << false << 1 << 9 << " ";
    QTest::newRow("8 93C86 last cell") << 5 << false << 16 << 128 << "FF";
}

void TstGridModel::cellTexts()
{
    QFETCH(int, type);
    QFETCH(bool, mode16);
    QFETCH(int, column);
    QFETCH(int, row);
    QFETCH(QString, text);
    BufferArray buffer;
    buffer.fill(0xFFFF);
    for (int i = 0; i < kBufferSize; ++i)
        buffer[i] = 0xAB00 + i;
    buffer[0] = 0x12345;
    Geometry geo;
    geo.UpdateGeometry(type, mode16);
    GridModel model(buffer, geo);
    model.refresh();
    QCOMPARE(model.data(model.index(row - 1, column - 1)).toString(), text);
    QCOMPARE(model.cellText(column, row), text);
    QVERIFY(!(model.flags(model.index(0, 0)) & Qt::ItemIsEditable));
}

void TstGridModel::showsWhatTheLastRefreshWrote()
{
    BufferArray buffer;
    buffer.fill(0xFFFF);
    Geometry geo;
    GridModel model(buffer, geo);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.refresh();
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed[0][0].toModelIndex(), model.index(0, 0));
    QCOMPARE(changed[0][1].toModelIndex(), model.index(127, 7));
    QCOMPARE(model.cellText(1, 1), QString(" FFFF"));

    buffer[0] = 0x1234;
    geo.UpdateGeometry(5, true);
    QCOMPARE(model.cellText(1, 1), QString(" FFFF"));
    QCOMPARE(model.cellText(1, 9), QString(" "));
    model.refresh();
    QCOMPARE(model.cellText(1, 1), QString(" 1234"));
    QCOMPARE(model.cellText(8, 128), QString(" FFFF"));
}

void TstGridModel::layoutSwitchKeepsRows()
{
    BufferArray buffer;
    buffer.fill(0xFFFF);
    Geometry geo;
    GridModel model(buffer, geo);
    QSignalSpy removed(&model, &QAbstractItemModel::columnsRemoved);
    QSignalSpy inserted(&model, &QAbstractItemModel::columnsInserted);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    model.setLayout16(false);
    QCOMPARE(model.columnCount(), 16);
    QCOMPARE(inserted.size(), 1);
    QCOMPARE(inserted[0][1].toInt(), 8);
    QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), QString("$0"));
    model.setLayout16(false);
    QCOMPARE(inserted.size(), 1);
    model.setLayout16(true);
    QCOMPARE(model.columnCount(), 8);
    QCOMPARE(removed.size(), 1);
    QCOMPARE(reset.size(), 0);
}

QTEST_APPLESS_MAIN(TstGridModel)
#include "tst_gridmodel.moc"
