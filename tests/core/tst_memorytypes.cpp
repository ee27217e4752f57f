#include <QtTest>
#include "microwire/MemoryTypes.h"
class TstMemoryTypes : public QObject {
    Q_OBJECT
private slots:
    void placeholder() {}
};
QTEST_APPLESS_MAIN(TstMemoryTypes)
#include "tst_memorytypes.moc"
