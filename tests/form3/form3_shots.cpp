// Saves pictures of both pages of the schematic and About window, of the copy
// notice and of the drawn pictures alone into the folder given as argument.
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QTabWidget>
#include <QTest>

#include <cstdio>
#include <memory>

#include "ui/Desktop.h"
#include "ui/Form3.h"
#include "ui/Pictures.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    desktop::loadQtFrench(app);
    const QDir out(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("shots"));
    if (!out.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(out.path()));
        return 1;
    }

    TForm3 form;
    form.show();
    if (!QTest::qWaitForWindowExposed(&form))
        return 1;
    const char* names[2] = {"form3-schema.png", "form3-apropos.png"};
    for (int page = 0; page < 2; ++page) {
        form.PCsv->setCurrentIndex(page);
        QTest::qWait(100);
        form.grab().save(out.filePath(QString::fromLatin1(names[page])));
    }

    // The notice shown after "&Copier".
    std::unique_ptr<QMessageBox> notice(form.createCopyNotice());
    notice->show();
    if (QTest::qWaitForWindowExposed(notice.get())) {
        QTest::qWait(100);
        notice->grab().save(out.filePath(QStringLiteral("copy-notice.png")));
    }
    notice->hide();

    const QImage diagram = pictures::drawWiringDiagram();
    diagram.save(out.filePath(QStringLiteral("diagram.png")));
    diagram.scaled(diagram.size() * 2).save(out.filePath(QStringLiteral("diagram-x2.png")));
    pictures::drawUsbWiringDiagram().save(out.filePath(QStringLiteral("diagram-usb.png")));
    pictures::drawChipsPicture().save(out.filePath(QStringLiteral("chips.png")));
    pictures::programIcon().pixmap(32, 32).save(out.filePath(QStringLiteral("icon.png")));
    std::printf("pictures saved in %s\n", qPrintable(out.absolutePath()));
    return 0;
}
