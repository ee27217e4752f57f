#include <QtTest>
#include "port/Port.h"
#include "sim/SimProgrammer.h"
class TstPort : public QObject {
    Q_OBJECT
private slots:
    void placeholder() {}
};
QTEST_APPLESS_MAIN(TstPort)
#include "tst_port.moc"
