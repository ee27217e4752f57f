// What the environment's VELKOR_* numbers accept and refuse, through the
// one place that reads them: createBackend().
#include <QtTest>
#include "app/Composition.h"

class TstComposition : public QObject {
    Q_OBJECT
private slots:
    void init();
    void numbers_data();
    void numbers();
};

void TstComposition::init()
{
    for (const char* name :
         {"VELKOR_SIM_STUCK_BYTE", "VELKOR_SIM_ACCESS_US", "VELKOR_SIM_FLAKY", "VELKOR_SIM_SEED", "VELKOR_SIM_WRITE_US",
          "VELKOR_SIM_USB_LATENCY_US", "VELKOR_SIM_IMAGE", "VELKOR_SIM_PROGRAMMER", "VELKOR_TRACE", "VELKOR_SIM_VCC"})
        qunsetenv(name);
    qputenv("VELKOR_SIM", "93C46");
}

void TstComposition::numbers_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QString>("refusal"); // empty: accepted

    const QString byte = "n'est pas une adresse d'octet de 0 à 127.";
    QTest::newRow("stuck byte, first") << QByteArray("VELKOR_SIM_STUCK_BYTE") << QByteArray("0") << "";
    QTest::newRow("stuck byte, last") << QByteArray("VELKOR_SIM_STUCK_BYTE") << QByteArray("127") << "";
    QTest::newRow("stuck byte, past the memory") << QByteArray("VELKOR_SIM_STUCK_BYTE") << QByteArray("128") << byte;
    QTest::newRow("stuck byte, sign") << QByteArray("VELKOR_SIM_STUCK_BYTE") << QByteArray("+1") << byte;
    QTest::newRow("stuck byte, fraction") << QByteArray("VELKOR_SIM_STUCK_BYTE") << QByteArray("1.0") << byte;

    const QString delay = "n'est pas une durée de 0 à 100000 microsecondes.";
    QTest::newRow("access delay, most") << QByteArray("VELKOR_SIM_ACCESS_US") << QByteArray("100000") << "";
    QTest::newRow("access delay, too long") << QByteArray("VELKOR_SIM_ACCESS_US") << QByteArray("100001") << delay;
    QTest::newRow("access delay, huge") << QByteArray("VELKOR_SIM_ACCESS_US")
                                        << QByteArray("99999999999999999999999999") << delay;
    QTest::newRow("access delay, space") << QByteArray("VELKOR_SIM_ACCESS_US") << QByteArray(" 5") << delay;

    const QString probability = "n'est pas une probabilité de 0 à 0.5 (par exemple 0.01).";
    QTest::newRow("flaky, point first") << QByteArray("VELKOR_SIM_FLAKY") << QByteArray(".5") << "";
    QTest::newRow("flaky, half") << QByteArray("VELKOR_SIM_FLAKY") << QByteArray("0.5") << "";
    QTest::newRow("flaky, above half") << QByteArray("VELKOR_SIM_FLAKY") << QByteArray("0.51") << probability;
    QTest::newRow("flaky, one") << QByteArray("VELKOR_SIM_FLAKY") << QByteArray("1") << probability;
    QTest::newRow("flaky, a point alone") << QByteArray("VELKOR_SIM_FLAKY") << QByteArray(".") << probability;
    QTest::newRow("flaky, two points") << QByteArray("VELKOR_SIM_FLAKY") << QByteArray("0.1.2") << probability;
    QTest::newRow("flaky, comma") << QByteArray("VELKOR_SIM_FLAKY") << QByteArray("0,5") << probability;

    const QString seed = "n'est pas un nombre entier de 0 à 4294967295.";
    QTest::newRow("seed, most") << QByteArray("VELKOR_SIM_SEED") << QByteArray("4294967295") << "";
    QTest::newRow("seed, past 32 bits") << QByteArray("VELKOR_SIM_SEED") << QByteArray("4294967296") << seed;
    QTest::newRow("seed, negative") << QByteArray("VELKOR_SIM_SEED") << QByteArray("-1") << seed;

    QTest::newRow("write cycle, zero") << QByteArray("VELKOR_SIM_WRITE_US") << QByteArray("0")
                                       << "n'est pas une durée en microsecondes de 1 à 1000000.";
    QTest::newRow("write cycle, one") << QByteArray("VELKOR_SIM_WRITE_US") << QByteArray("1") << "";
    QTest::newRow("latency, zero") << QByteArray("VELKOR_SIM_USB_LATENCY_US") << QByteArray("0") << "";
    QTest::newRow("latency, unit") << QByteArray("VELKOR_SIM_USB_LATENCY_US") << QByteArray("1ms")
                                   << "n'est pas une durée en microsecondes de 0 à 1000000.";
    QTest::newRow("empty: the default") << QByteArray("VELKOR_SIM_WRITE_US") << QByteArray("") << "";
}

void TstComposition::numbers()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, value);
    QFETCH(QString, refusal);
    qputenv(name.constData(), value);
    std::string error;
    const std::unique_ptr<RawAccess> backend = createBackend(error);
    if (refusal.isEmpty()) {
        QVERIFY2(backend, error.c_str());
        QVERIFY(error.empty());
    } else {
        QVERIFY(!backend);
        QCOMPARE(QString::fromStdString(error), QString(name + "=\"" + value + "\" ") + refusal);
    }
}

QTEST_GUILESS_MAIN(TstComposition)
#include "tst_composition.moc"
