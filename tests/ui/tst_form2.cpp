#include "FormFixture.h"
#include <QLineEdit>
#include <QTimer>

// Runs `inside` once the modal dialog is up, then opens it the given way.
// The dialog is rejected after a while if the steps did not close it.
static bool runDialog(App& app, const std::function<void(TForm2*)>& inside, const std::function<void()>& open)
{
    bool shown = false;
    TForm2* d = app.form.Form2;
    QTimer::singleShot(0, d, [&] {
        shown = d->isVisible();
        if (shown)
            inside(d);
    });
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, d, &QDialog::reject);
    guard.start(3000);
    open();
    QCoreApplication::processEvents();
    return shown;
}

class TstForm2 : public QObject {
    Q_OBJECT
private slots:
    void dialogFrame();
    void typingAndEnter();
    void eightBitDialog();
    void escapeAndCloseBoxLeaveBuffer();
    void blankCellOpensNothing();
    void gridKeysOtherThanEnter();
    void timerPutsCaretBack();
    void builtOnFirstOpeningOnly();
};

void TstForm2::dialogFrame()
{
    App app;
    TForm2* d = app.form.Form2;
    QCOMPARE(d->windowTitle(), QString(" Modification de la donnée"));
    QCOMPARE(d->size(), QSize(385, 32));
    QCOMPARE(d->minimumSize(), d->maximumSize());
    QVERIFY(d->isModal());
    QVERIFY(d->windowFlags() & Qt::WindowCloseButtonHint);
    QVERIFY(!(d->windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(!(d->windowFlags() & Qt::WindowMinimizeButtonHint));
    QCOMPARE(d->STadresse->geometry(), QRect(8, 8, 121, 20));
    QCOMPARE(d->STvaleur->geometry(), QRect(136, 8, 177, 20));
    QCOMPARE(d->EditVal->geometry(), QRect(320, 6, 57, 24));
    QVERIFY(d->EditVal->isReadOnly());
    QCOMPARE(d->EditVal->maxLength(), 6);
    QCOMPARE(d->TimerCurseur->interval(), 100);
    QVERIFY(!d->TimerCurseur->isActive());
    QCOMPARE(d->STadresse->alignment(), Qt::AlignCenter);
    QCOMPARE(d->STvaleur->frameShadow(), QFrame::Sunken);
}

void TstForm2::typingAndEnter()
{
    App app;
    app.p.buf.Buffer[18] = 0x00FF;
    app.form.refreshGrid();
    app.select(3, 3);
    QCOMPARE(app.p.buf.SelectedAddress, 18);
    QStringList seen;
    QString address, value;
    bool timerOn = false;
    const bool shown = runDialog(
        app,
        [&](TForm2* d) {
            address = d->STadresse->text();
            value = d->STvaleur->text();
            timerOn = d->TimerCurseur->isActive();
            seen << d->EditVal->text() + "@" + QString::number(d->EditVal->cursorPosition());
            for (const char* k : {"1", "2", "a", "B"}) {
                QTest::keyClicks(d->EditVal, k);
                seen << d->EditVal->text() + "@" + QString::number(d->EditVal->cursorPosition());
            }
            QTest::keyClick(d->EditVal, Qt::Key_Return);
        },
        [&] { QTest::keyClick(app.form.SGB, Qt::Key_Return); });
    QVERIFY(shown);
    QCOMPARE(address, QString("Adresse = $012"));
    QCOMPARE(value, QString("Valeur par défaut = $00FF"));
    QVERIFY(timerOn);
    QCOMPARE(seen, (QStringList{"00FF@4", "0FF1@4", "FF12@4", "F12A@4", "12AB@4"}));
    QVERIFY(!app.form.Form2->isVisible());
    QVERIFY(!app.form.Form2->TimerCurseur->isActive());
    QCOMPARE(app.p.buf.Buffer[18], 0x12AB);
    QCOMPARE(app.cell(3, 3), QString(" 12AB"));

    // Backspace shifts a zero in; other characters change nothing; Enter
    // without typing writes the shown value back. Opened by a double-click.
    QStringList after;
    runDialog(
        app,
        [&](TForm2* d) {
            QTest::keyClick(d->EditVal, Qt::Key_Backspace);
            after << d->EditVal->text();
            QTest::keyClicks(d->EditVal, "g -");
            after << d->EditVal->text();
            QTest::keyClick(d->EditVal, Qt::Key_Enter);
        },
        [&] {
            const QRect r = app.form.SGB->visualRect(app.model()->index(2, 2));
            QTest::mouseDClick(app.form.SGB->viewport(), Qt::LeftButton, {}, r.center());
        });
    QCOMPARE(after, (QStringList{"012A", "012A"}));
    QCOMPARE(app.p.buf.Buffer[18], 0x012A);
}

void TstForm2::eightBitDialog()
{
    App app;
    app.chooseMode(false);
    app.p.buf.Buffer[5] = 0xFF;
    app.select(6, 1);
    QStringList seen;
    QString value;
    runDialog(
        app,
        [&](TForm2* d) {
            value = d->STvaleur->text();
            seen << d->EditVal->text();
            QTest::keyClicks(d->EditVal, "3");
            seen << d->EditVal->text();
            QTest::keyClicks(d->EditVal, "7");
            seen << d->EditVal->text();
            QTest::keyClick(d->EditVal, Qt::Key_Return);
        },
        [&] { app.form.SGBDblClick(); });
    QCOMPARE(value, QString("Valeur par défaut = $FF"));
    QCOMPARE(seen, (QStringList{"FF", "F3", "37"}));
    QCOMPARE(app.p.buf.Buffer[5], 0x37);
    QCOMPARE(app.cell(6, 1), QString("37"));

    // A zero field stays zero under Backspace.
    app.p.buf.Buffer[5] = 0;
    QString back;
    runDialog(
        app,
        [&](TForm2* d) {
            QTest::keyClick(d->EditVal, Qt::Key_Backspace);
            back = d->EditVal->text();
            d->reject();
        },
        [&] { app.form.SGBDblClick(); });
    QCOMPARE(back, QString("00"));
}

void TstForm2::escapeAndCloseBoxLeaveBuffer()
{
    App app;
    app.p.buf.Buffer[0] = 0x4321;
    app.form.refreshGrid();
    app.select(1, 1);
    runDialog(
        app,
        [&](TForm2* d) {
            QTest::keyClicks(d->EditVal, "99");
            QTest::keyClick(d->EditVal, Qt::Key_Escape);
        },
        [&] { app.form.SGBDblClick(); });
    QVERIFY(!app.form.Form2->isVisible());
    QCOMPARE(app.p.buf.Buffer[0], 0x4321);

    // The close box; the next opening starts afresh from the buffer.
    QString reopened;
    runDialog(
        app,
        [&](TForm2* d) {
            QTest::keyClicks(d->EditVal, "77");
            d->close();
        },
        [&] { app.form.SGBDblClick(); });
    QCOMPARE(app.p.buf.Buffer[0], 0x4321);
    runDialog(
        app,
        [&](TForm2* d) {
            reopened = d->EditVal->text();
            d->reject();
        },
        [&] { app.form.SGBDblClick(); });
    QCOMPARE(reopened, QString("4321"));
    QCOMPARE(app.cell(1, 1), QString(" 4321"));
}

void TstForm2::blankCellOpensNothing()
{
    App app(0);
    app.select(1, 3);
    QCOMPARE(app.p.buf.SelectedAddress, 16);
    QVERIFY(!runDialog(
        app, [](TForm2* d) { d->reject(); }, [&] { app.form.SGBDblClick(); }));
    QVERIFY(!runDialog(
        app, [](TForm2* d) { d->reject(); }, [&] { QTest::keyClick(app.form.SGB, Qt::Key_Return); }));
    QCOMPARE(app.status(), QString("Veuillez sélectionner le port parallèle actif..."));
}

void TstForm2::gridKeysOtherThanEnter()
{
    App app;
    app.select(1, 1);
    const bool shown = runDialog(
        app, [](TForm2* d) { d->reject(); },
        [&] {
            QTest::keyClicks(app.form.SGB, "a1 ");
            QTest::keyClick(app.form.SGB, Qt::Key_Escape);
        });
    QVERIFY(!shown);
    QCOMPARE(app.p.buf.SelectedAddress, 0);
}

void TstForm2::timerPutsCaretBack()
{
    App app;
    app.select(1, 1);
    int afterClick = -1, afterTimer = -1;
    bool selectionCleared = false;
    runDialog(
        app,
        [&](TForm2* d) {
            d->EditVal->setCursorPosition(1);
            d->EditVal->setSelection(0, 2);
            afterClick = d->EditVal->cursorPosition();
            (void)QTest::qWaitFor([&] { return d->EditVal->cursorPosition() != afterClick; }, 5000);
            afterTimer = d->EditVal->cursorPosition();
            selectionCleared = !d->EditVal->hasSelectedText();
            d->reject();
        },
        [&] { app.form.SGBDblClick(); });
    QCOMPARE(afterClick, 2);
    QCOMPARE(afterTimer, 4);
    QVERIFY(selectionCleared);
}

void TstForm2::builtOnFirstOpeningOnly()
{
    App app;
    // Nothing of the dialog exists until the grid opens it.
    QVERIFY(!app.form.Form2.built());
    QVERIFY(app.form.findChildren<TForm2*>().isEmpty());
    app.select(1, 1);
    QList<TForm2*> opened;
    for (int i = 0; i < 2; ++i) {
        QTimer::singleShot(0, &app.form, [&] {
            auto* d = qobject_cast<TForm2*>(QApplication::activeModalWidget());
            opened << d;
            if (d)
                d->reject();
        });
        app.form.SGBDblClick();
    }
    // One dialog, the window's child, built at the first opening and kept.
    QCOMPARE(opened.size(), 2);
    QVERIFY(opened[0]);
    QCOMPARE(opened[1], opened[0]);
    QCOMPARE(app.form.findChildren<TForm2*>(), QList<TForm2*>{opened[0]});
    QCOMPARE(app.form.Form2.get(), opened[0]);
}

QTEST_MAIN(TstForm2)
#include "tst_form2.moc"
