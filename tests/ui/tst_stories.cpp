#include "FormFixture.h"
#include <QComboBox>
#include <QTemporaryDir>
#if __has_include("files/FileCommands.h")
#include "files/FileCommands.h"
#define HAVE_FILE_COMMANDS 1
#endif

namespace {
const QString kLocked = "Erreur : les données sont verrouillées, ou bien le port //  n'est pas le bon !";
const QString kNoPort = "Erreur : vous devez choisir le port parallèle actif !";
const QString kNoSupply = "Erreur : vous devez alimenter la mémoire !";
const QString kAbsent = "Erreur : mémoire absente, défectueuse, ou type choisi incorrect !";
const QString kDoLow = "Erreur : mémoire défectueuse ? imprimante branchée ?";
const QString kOutside = "Erreur : l'adresse sélectionnée se trouve hors de l'espace mémoire !";

enum class Setup { NoPort, NoSupply, Ready, Locked, DoStuckLow, NoChip, Blank, LowSupply };
}
Q_DECLARE_METATYPE(Setup)

class TstStories : public QObject {
    Q_OBJECT
private slots:
    void programmingSession();
    void readInterruptedByUnplugging();
    void messages_data();
    void messages();
    void hexWidthsFollowTheOrganisation_data();
    void hexWidthsFollowTheOrganisation();
    void writeAllFailingAtOnceHidesTheBar();
    void portSwitching();
    void portIndicators();
    void fileButtons();
};

// One user's session with a 93C06 on LPT1, start to finish.
void TstStories::programmingSession()
{
    App app(0);
    TestForm& f = app.form;

    app.choosePort(0);
    QCOMPARE(app.status(), QString("Le port parallèle LPT1 a été activé."));
    f.BoutonAlimON->click();
    QCOMPARE(app.status(), QString("Mémoire Alimentée."));

    // A memory just powered is locked.
    app.p.buf.Buffer[0] = 0x1234;
    app.select(1, 1);
    f.BoutonEcrireCase->click();
    QCOMPARE(app.status(), kLocked);
    QCOMPARE(app.memoryWord(0), 0xFFFF);
    f.BoutonEWEN->click();
    QCOMPARE(app.status(), QString("Les données ont été déverrouillées."));
    f.BoutonEcrireCase->click();
    QCOMPARE(app.status(), QString("Valeur $1234 programmée à l'adresse $000"));
    QCOMPARE(app.memoryWord(0), 0x1234);

    // Write everything: the bar steps by a sixteenth and is gone before the report.
    for (int i = 0; i < 16; ++i)
        app.p.buf.Buffer[i] = 0xA500 + i * 3;
    f.refreshGrid();
    f.positions.clear();
    f.reports.clear();
    BarWatcher bar(f.PB);
    f.BoutonEcrireTout->click();
    const std::vector<int> steps{0, 6, 12, 18, 25, 31, 37, 43, 50, 56, 62, 68, 75, 81, 87, 93, 100};
    QCOMPARE(f.positions, steps);
    // Each position painted as it is set, without an event loop.
    for (int position : steps)
        QVERIFY(std::find(bar.painted.begin(), bar.painted.end(), position) != bar.painted.end());
    QCOMPARE(app.status(), QString("Toute la mémoire a été programmée."));
    QCOMPARE(int(f.reports.size()), 1);
    QVERIFY(!f.reports.back().barVisible);
    QVERIFY(!f.PB->isVisible());
    for (int i = 0; i < 16; ++i)
        QCOMPARE(app.memoryWord(i), 0xA500 + i * 3);

    f.BoutonComparer->click();
    QCOMPARE(app.status(), QString("Comparaison terminée : aucune différence."));
    app.p.buf.Buffer[1] = 0;
    app.p.buf.Buffer[7] = 1;
    app.p.buf.Buffer[15] = 2;
    f.BoutonComparer->click();
    QCOMPARE(app.status(), QString("Comparaison terminée : il y a 3 erreurs !"));
    app.p.buf.Buffer[7] = app.memoryWord(7);
    app.p.buf.Buffer[15] = app.memoryWord(15);
    f.refreshGrid();
    f.BoutonComparer->click();
    QCOMPARE(app.status(), QString("Comparaison terminée : il y a une erreur !"));

    // Erasing a cell changes the memory, not the buffer.
    app.select(3, 1);
    f.BoutonERASE->click();
    QCOMPARE(app.status(), QString("Effacement de la cellule $002 effectué."));
    QCOMPARE(app.memoryWord(2), 0xFFFF);
    QCOMPARE(app.p.buf.Buffer[2], 0xA506);

    // Reading everything: aqua on screen at the first port access, the old
    // contents still shown then; the new ones after the pause.
    PaintWatcher paints(f.SGB);
    QColor paintedAtAccess;
    QString cellAtAccess;
    app.sim->onAccess = [&] {
        paintedAtAccess = paints.last();
        cellAtAccess = app.cell(2, 1);
    };
    QColor paintedAtPause;
    f.onPause = [&] { paintedAtPause = paints.last(); };
    f.BoutonLireTout->click();
    QCOMPARE(paintedAtAccess, rgb::aqua);
    QCOMPARE(cellAtAccess, QString(" 0000"));
    QCOMPARE(paintedAtPause, rgb::aqua);
    QCOMPARE(f.pauses, std::vector<int>{100});
    QCOMPARE(app.status(), QString("Lecture terminée."));
    QCOMPARE(app.p.buf.Buffer[1], 0xA503);
    QCOMPARE(app.p.buf.Buffer[2], 0xFFFF);
    QCOMPARE(app.cell(3, 1), QString(" FFFF"));
    QCOMPARE(app.cell(2, 1), QString(" A503"));
    QCOMPARE(app.cell(1, 3), QString(" "));
    QCOMPARE(f.SGB->backgroundColour(), f.palette().color(QPalette::Base));

    // Locked again: fill and erase-all are refused and the memory stays.
    f.BoutonEWDS->click();
    QCOMPARE(app.status(), QString("Les données ont été verrouillées."));
    const std::vector<uint8_t> before = app.sim->memory()->bytes();
    f.BoutonRemplirAvec->click();
    QCOMPARE(app.status(), kLocked);
    f.BoutonERAL->click();
    QCOMPARE(app.status(), kLocked);
    QCOMPARE(app.sim->memory()->bytes(), before);

    f.BoutonAlimOFF->click();
    QCOMPARE(app.status(), QString("Mémoire éteinte."));
    QCOMPARE(f.STalim->text(), QString("Alim OFF"));
}

void TstStories::readInterruptedByUnplugging()
{
    App app(1);
    app.ready();
    std::vector<uint8_t> bytes(128);
    for (int i = 0; i < 128; ++i)
        bytes[i] = static_cast<uint8_t>(i * 5 + 1);
    app.sim->memory()->setBytes(bytes);
    app.p.buf.Buffer.fill(0x0F0F);
    app.form.refreshGrid();

    // Measure one word's accesses, then pull the memory out as word 10 starts.
    const uint64_t start = app.sim->accesses();
    app.form.BoutonLireCaseClick();
    const uint64_t perWord = app.sim->accesses() - start;
    app.p.buf.Buffer[0] = 0x0F0F;
    app.form.refreshGrid();
    app.sim->unplugAtAccess = app.sim->accesses() + perWord * 10 + 1;
    app.form.BoutonLireTout->click();
    QCOMPARE(app.status(), kAbsent);
    for (int i = 0; i < 10; ++i)
        QCOMPARE(app.p.buf.Buffer[i], bytes[2 * i] << 8 | bytes[2 * i + 1]);
    QCOMPARE(app.p.buf.Buffer[10], 0x0F0F);
    QCOMPARE(app.cell(1, 1), QString(" 0F0F"));
    QCOMPARE(app.cell(2, 2), QString(" 0F0F"));
    QVERIFY(app.form.pauses.empty());
    QCOMPARE(app.form.SGB->backgroundColour(), app.form.palette().color(QPalette::Base));
}

void TstStories::messages_data()
{
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("message");
    auto row = [](const char* name, Setup s, const char* button, const QString& message) {
        QTest::newRow(name) << s << QString(button) << message;
    };
    for (const char* b :
         {"BoutonAlimON",     "BoutonAlimOFF",     "BoutonCS0",      "BoutonCS1",      "BoutonCLK0",
          "BoutonCLK1",       "BoutonDI0",         "BoutonDI1",      "BoutonORG0",     "BoutonORG1",
          "BoutonLireOut",    "BoutonLireCase",    "BoutonLireTout", "BoutonComparer", "BoutonEcrireCase",
          "BoutonEcrireTout", "BoutonRemplirAvec", "BoutonERASE",    "BoutonERAL",     "BoutonEWEN",
          "BoutonEWDS"})
        row(qPrintable(QString("no port ") + b), Setup::NoPort, b, kNoPort);
    row("CS0", Setup::Ready, "BoutonCS0", "CS mis à 0.");
    row("CS1", Setup::Ready, "BoutonCS1", "CS mis à 1.");
    row("CLK0", Setup::Ready, "BoutonCLK0", "CLK mis à 0.");
    row("CLK1", Setup::Ready, "BoutonCLK1", "CLK mis à 1.");
    row("DI0", Setup::Ready, "BoutonDI0", "DI mis à 0.");
    row("DI1", Setup::Ready, "BoutonDI1", "DI mis à 1.");
    row("ORG0", Setup::Ready, "BoutonORG0", "ORG mis à 0.");
    row("ORG1", Setup::Ready, "BoutonORG1", "ORG mis à 1.");
    row("read out powered", Setup::Ready, "BoutonLireOut", "Sortie DO à 1   ;   sortie Busy à 1");
    row("read out unpowered", Setup::NoSupply, "BoutonLireOut", "Sortie DO à 0   ;   sortie Busy à 1");
    row("no supply read", Setup::NoSupply, "BoutonLireCase", kNoSupply);
    row("no supply write all", Setup::NoSupply, "BoutonEcrireTout", kNoSupply);
    row("no supply unlock", Setup::NoSupply, "BoutonEWEN", kNoSupply);
    row("DO low read all", Setup::DoStuckLow, "BoutonLireTout", kDoLow);
    row("DO low compare", Setup::DoStuckLow, "BoutonComparer", kDoLow);
    row("DO low lock", Setup::DoStuckLow, "BoutonEWDS", kDoLow);
    row("no chip read", Setup::NoChip, "BoutonLireCase", kAbsent);
    row("no chip compare", Setup::NoChip, "BoutonComparer", kAbsent);
    row("blank cell read", Setup::Blank, "BoutonLireCase", kOutside);
    row("blank cell write", Setup::Blank, "BoutonEcrireCase", kOutside);
    row("blank cell fill", Setup::Blank, "BoutonRemplirAvec", kOutside);
    row("blank cell erase", Setup::Blank, "BoutonERASE", kOutside);
    row("blank cell clone", Setup::Blank, "BoutonBufferCloner", kOutside);
    row("locked write all", Setup::Locked, "BoutonEcrireTout", kLocked);
    row("locked erase cell", Setup::Locked, "BoutonERASE", kLocked);
    row("erase all", Setup::Ready, "BoutonERAL", "Effacement de la mémoire effectué.");
    // A 3.3 V supply: ERAL and WRAL are ignored, the window finishes the job word by word.
    row("low supply erase all", Setup::LowSupply, "BoutonERAL",
        "La mémoire a refusé l'effacement global (alimentation trop faible ?) : effacée mot par mot.");
    row("low supply fill", Setup::LowSupply, "BoutonRemplirAvec",
        "La mémoire a refusé le remplissage global (alimentation trop faible ?) : remplie mot par mot avec la valeur "
        "$FFFF.");
}

void TstStories::messages()
{
    QFETCH(Setup, setup);
    QFETCH(QString, button);
    QFETCH(QString, message);
    App app(1);
    switch (setup) {
    case Setup::NoPort: break;
    case Setup::NoSupply: app.choosePort(0); break;
    case Setup::Ready:
    case Setup::Blank: app.ready(); break;
    case Setup::Locked:
        app.choosePort(0);
        app.form.BoutonAlimON->click();
        break;
    case Setup::DoStuckLow:
        app.ready();
        app.sim->doStuckLow = true;
        break;
    case Setup::NoChip:
        app.ready();
        app.sim->chipPresent = false;
        break;
    case Setup::LowSupply:
        app.ready();
        app.sim->memory()->supplyMillivolts = 3300;
        app.sim->memory()->setBytes(std::vector<uint8_t>(128, 0x42));
        break;
    }
    if (setup == Setup::Blank)
        app.select(1, 9);
    const BufferArray before = app.p.buf.Buffer;
    const uint8_t lines = app.sim->dataLines();
    auto* b = app.form.findChild<QPushButton*>(button);
    QVERIFY(b);
    b->click();
    QCOMPARE(app.status(), message);
    QCOMPARE(app.p.buf.Buffer, before);
    if (setup == Setup::NoPort || setup == Setup::Blank)
        QCOMPARE(app.sim->dataLines(), lines);
    QVERIFY(!app.form.PB->isVisible());
    QCOMPARE(app.form.SGB->backgroundColour(), app.form.palette().color(QPalette::Base));
    if (setup == Setup::LowSupply)
        QVERIFY(app.sim->memory()->bytes() == std::vector<uint8_t>(128, 0xFF));
}

void TstStories::hexWidthsFollowTheOrganisation_data()
{
    QTest::addColumn<bool>("mode16");
    QTest::addColumn<QString>("read");
    QTest::addColumn<QString>("write");
    QTest::addColumn<QString>("fill");
    QTest::addColumn<QString>("erase");
    QTest::newRow("16") << true << "L'adresse $02A contient la valeur $000A"
                        << "Valeur $005A programmée à l'adresse $02A"
                        << "Memoire remplie avec la valeur $005A."
                        << "Effacement de la cellule $02A effectué.";
    QTest::newRow("8") << false << "L'adresse $02A contient la valeur $0A"
                       << "Valeur $5A programmée à l'adresse $02A"
                       << "Memoire remplie avec la valeur $5A."
                       << "Effacement de la cellule $02A effectué.";
}

void TstStories::hexWidthsFollowTheOrganisation()
{
    QFETCH(bool, mode16);
    QFETCH(QString, read);
    QFETCH(QString, write);
    QFETCH(QString, fill);
    QFETCH(QString, erase);
    App app(1);
    app.ready();
    if (!mode16)
        app.chooseMode(false);
    // 0x2A: row 6 column 3 in 16-bit, row 3 column 11 in 8-bit.
    mode16 ? app.select(3, 6) : app.select(11, 3);
    QCOMPARE(app.p.buf.SelectedAddress, 0x2A);
    app.p.buf.Buffer[0x2A] = 0x0A;
    app.form.BoutonEcrireCase->click();
    app.p.buf.Buffer[0x2A] = 0x77;
    app.form.BoutonLireCase->click();
    QCOMPARE(app.status(), read);
    QCOMPARE(app.p.buf.Buffer[0x2A], 0x0A);
    QCOMPARE(app.cell(app.form.SGB->currentColumn(), app.form.SGB->currentRow()),
             mode16 ? QString(" 000A") : QString("0A"));
    app.p.buf.Buffer[0x2A] = 0x5A;
    app.form.BoutonEcrireCase->click();
    QCOMPARE(app.status(), write);
    app.form.BoutonRemplirAvec->click();
    QCOMPARE(app.status(), fill);
    QCOMPARE(app.memoryWord(0), 0x5A);
    app.form.BoutonERASE->click();
    QCOMPARE(app.status(), erase);
    QCOMPARE(app.memoryWord(0x2A), mode16 ? 0xFFFF : 0xFF);
    QCOMPARE(app.p.buf.Buffer[0x2A], 0x5A);
}

void TstStories::writeAllFailingAtOnceHidesTheBar()
{
    App app;
    app.form.BoutonEcrireTout->click();
    QCOMPARE(app.status(), kNoPort);
    QVERIFY(!app.form.PB->isVisible());
    QVERIFY(!app.form.reports.back().barVisible);
    QCOMPARE(app.form.positions, (std::vector<int>{0, 1}));
}

void TstStories::portSwitching()
{
    App app;
    app.choosePort(0);
    app.form.BoutonAlimON->click();
    QCOMPARE(app.form.STalim->text(), QString("Alim ON"));

    // LPT2: the first port is left unpowered before the second is tried.
    app.sim->claims.clear();
    app.sim->dataAtClaim.clear();
    app.choosePort(1);
    QCOMPARE(app.sim->claims, (std::vector<uint16_t>{0x378, 0x278}));
    QCOMPARE(app.sim->dataAtClaim.back(), uint8_t(0));
    QCOMPARE(app.sim->dataLines(), uint8_t(0));
    QCOMPARE(app.form.STalim->text(), QString("Alim OFF"));
    QCOMPARE(app.status(), QString("Le port parallèle LPT2 est indisponible !"));
    QCOMPARE(app.form.RGport->itemIndex(), 4);
    QVERIFY(app.form.RGport->item(4)->isChecked());
    QCOMPARE(app.form.STport->text(), QString("Port éteint."));
    QCOMPARE(app.p.port.PortBase, 0);

    // "A&ucun" again: already there, nothing happens.
    const uint64_t accesses = app.sim->accesses();
    app.choosePort(4);
    QCOMPARE(app.status(), QString("Le port parallèle LPT2 est indisponible !"));
    QCOMPARE(app.sim->accesses(), accesses);

    app.choosePort(2);
    QCOMPARE(app.status(), QString("Le port parallèle LPT3 est indisponible !"));
    QCOMPARE(app.form.RGport->itemIndex(), 4);

    // The active port chosen again: no access, no message.
    app.choosePort(0);
    app.form.setStatus("x");
    const uint64_t active = app.sim->accesses();
    app.choosePort(0);
    QCOMPARE(app.sim->accesses(), active);
    QCOMPARE(app.status(), QString("x"));

    // Leaving the port: released, unpowered.
    app.form.BoutonAlimON->click();
    app.choosePort(4);
    QCOMPARE(app.status(), QString("Port désactivé."));
    QCOMPARE(app.sim->dataLines(), uint8_t(0));
    QCOMPARE(app.sim->claimed(), uint16_t(0));
    QCOMPARE(app.form.STport->text(), QString("Port éteint."));
}

void TstStories::portIndicators()
{
    App app;
    QCOMPARE(app.form.STport->text(), QString("Port éteint"));
    app.choosePort(0);
    QCOMPARE(app.form.STport->text(), QString("LPT1 actif"));
    QCOMPARE(app.form.STport->background(), QColor(0, 128, 0));
    QCOMPARE(app.form.STport->foreground(), QColor(0, 255, 0));
    QCOMPARE(app.form.STalim->text(), QString("Alim OFF"));
    app.form.BoutonAlimON->click();
    QCOMPARE(app.form.STalim->text(), QString("Alim ON"));
    QCOMPARE(app.form.STalim->foreground(), QColor(255, 255, 255));
    QCOMPARE(app.form.STalim->background(), QColor(0, 128, 128));
    app.choosePort(4);
    QCOMPARE(app.form.STport->background(), QColor(128, 0, 128));
    QCOMPARE(app.form.STport->foreground(), QColor(255, 0, 0));
    QCOMPARE(app.form.STalim->foreground(), QColor(0, 255, 255));

    // A port that fails its test.
    App noPort;
    noPort.sim->portAbsent = true;
    noPort.choosePort(0);
    QCOMPARE(noPort.status(), QString("Le port parallèle LPT1 est indisponible !"));
    QCOMPARE(noPort.form.RGport->itemIndex(), 4);
}

#ifdef HAVE_FILE_COMMANDS
namespace {
// Answers the file dialog at once, with a fixed path or a cancel.
class AnsweringDialog : public FileDialog {
public:
    QString answer;
    int shown = 0;
    bool exec() override
    {
        ++shown;
        if (answer.isEmpty())
            return false;
        setFileName(answer);
        return true;
    }
};
}
#endif

void TstStories::fileButtons()
{
#ifndef HAVE_FILE_COMMANDS
    QSKIP("built without the file commands");
#else
    App app;
    QVERIFY(app.form.ODouvrir && app.form.SDsauver);
    auto* open = new AnsweringDialog;
    auto* save = new AnsweringDialog;
    app.form.ODouvrir.reset(open);
    app.form.SDsauver.reset(save);
    QTemporaryDir dir;

    // Saved as hex text from the list's choice, then loaded back.
    for (int i = 0; i < 64; ++i)
        app.p.buf.Buffer[i] = 0x1000 + i;
    app.form.CBtypeF->setCurrentIndex(1);
    save->answer = dir.filePath("image.TXT");
    app.form.BoutonEnregistrerFichier->click();
    QCOMPARE(save->shown, 1);
    QVERIFY(QFile::exists(save->answer));
    QVERIFY(app.status().startsWith("Fichier "));
    app.p.buf.Buffer.fill(0);
    app.form.refreshGrid();
    open->answer = save->answer;
    app.form.BoutonOuvrirFichier->click();
    QCOMPARE(open->shown, 1);
    QCOMPARE(app.p.buf.Buffer[63], 0x103F);
    QCOMPARE(app.cell(8, 8), QString(" 103F"));

    // Cancelled: nothing read.
    open->answer.clear();
    app.p.buf.Buffer[0] = 0x7777;
    app.form.BoutonOuvrirFichier->click();
    QCOMPARE(app.p.buf.Buffer[0], 0x7777);
    QCOMPARE(app.status(), QString("Impossible d'ouvrir le fichier, chargement annulé !"));
#endif
}

QTEST_MAIN(TstStories)
#include "tst_stories.moc"
