#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QtTest>

#include <functional>

#include "ui/Form3.h"
#include "ui/Pictures.h"

namespace {

// The window with its copy notice answered at once.
class Form3Under : public TForm3 {
public:
    std::function<void()> onNotice;
    int notices = 0;

protected:
    void showCopyNotice() override
    {
        ++notices;
        if (onNotice)
            onNotice();
    }
};

// Runs `whileShown` once the modal window is up; gives up after a while so
// that a window that fails to close cannot hang the run.
int showModal(TForm3& form, int page, const std::function<void()>& whileShown)
{
    QTimer::singleShot(0, &form, [&form, whileShown] {
        QTRY_VERIFY(form.isVisible());
        whileShown();
    });
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &form, [&form] { form.done(-1); });
    guard.start(5000);
    return form.showPage(page);
}

QString withoutMnemonic(QString text)
{
    return text.remove('&');
}

} // namespace

class TstForm3 : public QObject {
    Q_OBJECT
private slots:
    void eachEntryChoosesItsPage_data();
    void eachEntryChoosesItsPage();
    void returnButtonServesBothPages_data();
    void returnButtonServesBothPages();
    void closeBoxClosesToo();
    void copyFillsClipboardThenNotifiesThenRefocuses();
    void copyNoticeIsAnInformationWithOk();
    void usbProgrammerShowsItsAdapter();
    void buttonsLieOnTheBlankOfTheDiagram();
    void pagesHoldTheirPictures();
    void captionsFitTheirControls();
    void builtOnFirstShowingOnly();
};

void TstForm3::eachEntryChoosesItsPage_data()
{
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("leftOn");
    QTest::addColumn<int>("second");
    QTest::newRow("schema, left on about, schema") << 0 << 1 << 0;
    QTest::newRow("about, left on schema, about") << 1 << 0 << 1;
    QTest::newRow("schema, then about") << 0 << 0 << 1;
    QTest::newRow("about, then schema") << 1 << 1 << 0;
}

void TstForm3::eachEntryChoosesItsPage()
{
    QFETCH(int, first);
    QFETCH(int, leftOn);
    QFETCH(int, second);
    Form3Under form;

    int shown = -1;
    QWidget* focus = nullptr;
    int result = showModal(form, first, [&] {
        shown = form.PCsv->currentIndex();
        focus = form.focusWidget();
        form.PCsv->setCurrentIndex(leftOn); // the user looks at the other tab
        form.BoutonRetourSchema->click();
    });
    QCOMPARE(result, 1);
    QCOMPARE(shown, first);
    QCOMPARE(focus, form.BoutonRetourSchema);
    QVERIFY(!form.isVisible());

    result = showModal(form, second, [&] {
        shown = form.PCsv->currentIndex();
        focus = form.focusWidget();
        form.BoutonRetourSchema->click();
    });
    QCOMPARE(result, 1);
    QCOMPARE(shown, second);
    QCOMPARE(focus, form.BoutonRetourSchema);
}

void TstForm3::returnButtonServesBothPages_data()
{
    QTest::addColumn<int>("page");
    QTest::newRow("schema") << 0;
    QTest::newRow("about") << 1;
}

void TstForm3::returnButtonServesBothPages()
{
    QFETCH(int, page);
    Form3Under form;
    bool onTop = false;
    bool copyVisible = false;
    const int result = showModal(form, page, [&] {
        QPushButton* back = form.BoutonRetourSchema;
        onTop = back->isVisible() && form.childAt(back->geometry().center()) == back;
        copyVisible = form.BoutonSchemaCopier->isVisible();
        QTest::mouseClick(back, Qt::LeftButton);
    });
    QVERIFY(onTop);
    QCOMPARE(copyVisible, page == 0);
    QCOMPARE(result, 1);
}

void TstForm3::closeBoxClosesToo()
{
    Form3Under form;
    const int result = showModal(form, 0, [&] { form.close(); });
    QVERIFY(result != -1);
    QVERIFY(!form.isVisible());
}

void TstForm3::copyFillsClipboardThenNotifiesThenRefocuses()
{
    Form3Under form;
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    QImage atNotice;
    bool focusGoneAway = false;
    form.onNotice = [&] {
        atNotice = clipboard->image();
        // A real message box takes the keyboard focus while it is up.
        form.BoutonRetourSchema->setFocus();
        focusGoneAway = form.focusWidget() == form.BoutonRetourSchema;
    };

    QWidget* focusAfter = nullptr;
    showModal(form, 0, [&] {
        form.BoutonSchemaCopier->click();
        focusAfter = form.focusWidget();
        form.BoutonRetourSchema->click();
    });

    QCOMPARE(form.notices, 1);
    QVERIFY(focusGoneAway);
    QCOMPARE(atNotice.size(), QSize(432, 374));
    QCOMPARE(atNotice.convertToFormat(QImage::Format_RGB32), form.diagram().convertToFormat(QImage::Format_RGB32));
    QCOMPARE(focusAfter, form.BoutonSchemaCopier);
}

void TstForm3::usbProgrammerShowsItsAdapter()
{
    Form3Under form;
    const QImage parallel = pictures::drawWiringDiagram().convertToFormat(QImage::Format_RGB32);
    const QImage usb = pictures::drawUsbWiringDiagram().convertToFormat(QImage::Format_RGB32);
    QVERIFY(parallel != usb);
    QCOMPARE(form.diagram().convertToFormat(QImage::Format_RGB32), parallel);
    for (bool on : {true, false, true}) {
        form.showUsbWiring(on);
        QCOMPARE(form.showsUsbWiring(), on);
        QCOMPARE(form.diagram().convertToFormat(QImage::Format_RGB32), on ? usb : parallel);
        QCOMPARE(form.Image1->pixmap().toImage().convertToFormat(QImage::Format_RGB32), on ? usb : parallel);
    }
    // What is shown is what is copied.
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    showModal(form, 0, [&] {
        form.BoutonSchemaCopier->click();
        form.BoutonRetourSchema->click();
    });
    QCOMPARE(clipboard->image().convertToFormat(QImage::Format_RGB32), usb);
}

void TstForm3::copyNoticeIsAnInformationWithOk()
{
    TForm3 form;
    std::unique_ptr<QMessageBox> notice(form.createCopyNotice());
    QCOMPARE(notice->icon(), QMessageBox::Information);
    QCOMPARE(notice->standardButtons(), QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(notice->windowTitle(), QString(" Schéma électrique..."));
    QCOMPARE(notice->text(), QString("Le schéma électrique a été copié dans le presse-papier...\n"
                                     "\n"
                                     "Vous pouvez maintenant l'imprimer ou l'enregistrer à partir de\n"
                                     "n'importe quel programme de retouche d'image, comme par\n"
                                     "exemple GIMP ou LibreOffice Draw (commande Coller)."));
    QCOMPARE(form.BoutonSchemaCopier->toolTip(),
             QString("Copier le schéma dans le presse-papier, pour GIMP ou LibreOffice Draw"));
}

void TstForm3::buttonsLieOnTheBlankOfTheDiagram()
{
    TForm3 form;
    form.PCsv->setCurrentIndex(0);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    const QImage& diagram = form.diagram();
    for (QPushButton* button : {form.BoutonRetourSchema, form.BoutonSchemaCopier}) {
        // The button and a few pixels around it, in the picture's coordinates.
        const QPoint corner = form.Image1->mapFrom(&form, button->mapTo(&form, QPoint(0, 0)));
        const QRect over = QRect(corner, button->size()).adjusted(-3, -3, 3, 3);
        const QRect inside = over & diagram.rect();
        QVERIFY2(!inside.isEmpty(), qPrintable(button->objectName()));
        for (int y = inside.top(); y <= inside.bottom(); ++y)
            for (int x = inside.left(); x <= inside.right(); ++x)
                QVERIFY2((diagram.pixel(x, y) & 0xFFFFFF) == 0xFFFFFF,
                         qPrintable(QStringLiteral("%1 covers drawing at %2,%3").arg(button->text()).arg(x).arg(y)));
    }
    QVERIFY(!form.BoutonRetourSchema->geometry().intersects(
        QRect(form.BoutonSchemaCopier->mapTo(&form, QPoint(0, 0)), form.BoutonSchemaCopier->size())));
}

void TstForm3::pagesHoldTheirPictures()
{
    TForm3 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(form.size(), QSize(442, 422));
    QCOMPARE(form.minimumSize(), form.maximumSize());
    for (int page : {0, 1}) {
        form.PCsv->setCurrentIndex(page);
        QWidget* child = page == 0 ? static_cast<QWidget*>(form.Image1) : form.Panel1;
        QWidget* holder = page == 0 ? form.TS1 : form.TS2;
        QVERIFY2(holder->rect().contains(child->geometry()),
                 qPrintable(QStringLiteral("page %1 is %2x%3").arg(page).arg(holder->width()).arg(holder->height())));
    }
    QCOMPARE(form.Image1->pixmap().size(), QSize(432, 374));
    QCOMPARE(form.Image2->pixmap().size(), QSize(231, 132));
    QVERIFY(!form.Label3->geometry().intersects(form.PCsv->geometry()));
}

void TstForm3::captionsFitTheirControls()
{
    TForm3 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.PCsv->setCurrentIndex(1);

    for (QLabel* label : form.findChildren<QLabel*>()) {
        if (label->text().isEmpty())
            continue;
        const int needed = QFontMetrics(label->font()).horizontalAdvance(label->text());
        QVERIFY2(
            needed <= label->contentsRect().width(),
            qPrintable(QStringLiteral("\"%1\" needs %2 of %3").arg(label->text()).arg(needed).arg(label->width())));
    }
    for (QPushButton* button : form.findChildren<QPushButton*>()) {
        const int needed = QFontMetrics(button->font()).horizontalAdvance(withoutMnemonic(button->text())) + 8;
        QVERIFY2(needed <= button->width(), qPrintable(button->text()));
    }
    for (QLineEdit* edit : {form.Edit1, form.Edit2}) {
        QVERIFY(edit->isReadOnly());
        QVERIFY(!edit->hasFrame());
        const int needed = QFontMetrics(edit->font()).horizontalAdvance(edit->text()) + 4;
        QVERIFY2(needed <= edit->width(), qPrintable(edit->text()));
    }
    const QTabBar* tabs = form.PCsv->tabBar();
    QVERIFY(tabs->geometry().right() < form.PCsv->width());
    for (int i = 0; i < tabs->count(); ++i) {
        const int needed = QFontMetrics(tabs->font()).horizontalAdvance(withoutMnemonic(tabs->tabText(i)));
        QVERIFY2(needed <= tabs->tabRect(i).width(), qPrintable(tabs->tabText(i)));
    }
}

void TstForm3::builtOnFirstShowingOnly()
{
    QWidget owner;
    const std::function<void(int)> show = TForm3::onDemand(&owner);
    // The buttons and the window menu each hold a copy of the entry point.
    const std::function<void(int)> copy = show;
    QVERIFY(owner.findChildren<TForm3*>().isEmpty());

    QList<TForm3*> shown;
    QList<int> pages;
    auto openAndReturn = [&](const std::function<void(int)>& entry, int page) {
        QTimer::singleShot(0, &owner, [&] {
            auto* w = qobject_cast<TForm3*>(QApplication::activeModalWidget());
            shown << w;
            if (w) {
                pages << w->PCsv->currentIndex();
                w->BoutonRetourSchema->click();
            }
        });
        entry(page);
    };
    openAndReturn(show, 1);
    openAndReturn(copy, 0);
    openAndReturn(show, 1);

    // One window, the owner's child, built at the first showing and kept.
    QCOMPARE(pages, (QList<int>{1, 0, 1}));
    QVERIFY(shown[0]);
    QCOMPARE(shown, (QList<TForm3*>{shown[0], shown[0], shown[0]}));
    QCOMPARE(owner.findChildren<TForm3*>(), QList<TForm3*>{shown[0]});
    QVERIFY(!shown[0]->isVisible());
}

QTEST_MAIN(TstForm3)
#include "tst_form3.moc"
