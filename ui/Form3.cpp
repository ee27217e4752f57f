#include "ui/Form3.h"
#include "ui/Fonts.h"

#include <QClipboard>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>

#include <memory>

#include "ui/OnDemand.h"
#include "ui/Pictures.h"

#ifndef VELKOR_VERSION
#define VELKOR_VERSION "0.0.0"
#endif

namespace {

QFont windowFont()
{
    return plainFont(QStringLiteral("Liberation Sans"), 13);
}

const QColor kPanelGreen(0, 128, 0);

QLabel* whiteLabel(const QString& text, const QRect& place, Qt::Alignment align, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setGeometry(place);
    label->setAlignment(align | Qt::AlignVCenter);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, Qt::white);
    label->setPalette(pal);
    return label;
}

QLineEdit* contactField(const QString& text, const QRect& place, QWidget* parent)
{
    auto* edit = new QLineEdit(text, parent);
    edit->setGeometry(place);
    edit->setFrame(false);
    edit->setReadOnly(true);
    QPalette pal = edit->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        pal.setColor(group, QPalette::Base, kPanelGreen);
        pal.setColor(group, QPalette::Text, Qt::white);
    }
    edit->setPalette(pal);
    edit->setCursorPosition(0);
    return edit;
}

} // namespace

TForm3::TForm3(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint)
{
    setFont(windowFont());
    setWindowTitle(QStringLiteral(" Schéma électrique du programmateur "));
    setWindowIcon(pictures::programIcon());
    setFixedSize(442, 422);
    setModal(true);

    // The pages.
    PCsv = new QTabWidget(this);
    PCsv->setGeometry(0, 0, 442, 407);
    TS1 = new QWidget;
    TS2 = new QWidget;
    PCsv->addTab(TS1, QStringLiteral(" &Schéma électrique... "));
    PCsv->addTab(TS2, QStringLiteral(" &A propos... "));

    // TS1: the diagram, with the copy button in the blank strip under it.
    diagram_ = pictures::drawWiringDiagram();
    Image1 = new QLabel(TS1);
    Image1->setGeometry(1, 1, diagram_.width(), diagram_.height());
    Image1->setPixmap(QPixmap::fromImage(diagram_));

    BoutonSchemaCopier = new QPushButton(QStringLiteral("&Copier"), TS1);
    BoutonSchemaCopier->setGeometry(112, 329, 73, 25);
    BoutonSchemaCopier->setToolTip(
        QStringLiteral("Copier le schéma dans le presse-papier, pour GIMP ou LibreOffice Draw"));
    connect(BoutonSchemaCopier, &QPushButton::clicked, this, &TForm3::BoutonSchemaCopierClick);

    // TS2: About, white on green.
    Panel1 = new QFrame(TS2);
    Panel1->setGeometry(2, 2, 430, 373);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel1->setLineWidth(1);
    Panel1->setAutoFillBackground(true);
    {
        QPalette pal = Panel1->palette();
        pal.setColor(QPalette::Window, kPanelGreen);
        Panel1->setPalette(pal);
    }

    Label1 = whiteLabel(QStringLiteral("Programmateur de mémoires Microwire :"), QRect(10, 5, 409, 25),
                        Qt::AlignHCenter, Panel1);
    {
        QFont big = windowFont();
        big.setPixelSize(20);
        big.setBold(true);
        Label1->setFont(big);
    }

    const QImage chips = pictures::drawChipsPicture();
    Image2 = new QLabel(Panel1);
    Image2->setGeometry(96, 35, chips.width(), chips.height());
    Image2->setPixmap(QPixmap::fromImage(chips));
    Image2->setToolTip(QStringLiteral("En haut : 93C06 - 93C56 - 93C86 ; en bas : 93C46 - 93LC56 - 59C11."));

    const int textWidth = 410, textLeft = 10;
    Label2 = whiteLabel(QStringLiteral("Version " VELKOR_VERSION), QRect(textLeft, 172, textWidth, 17),
                        Qt::AlignHCenter, Panel1);
    {
        QFont bold = windowFont();
        bold.setBold(true);
        Label2->setFont(bold);
    }
    StaticText1 = whiteLabel(QStringLiteral("- - - - - - - - - - - -"), QRect(textLeft, 190, textWidth, 15),
                             Qt::AlignHCenter, Panel1);

    const QString terms[6] = {
        QStringLiteral("Ce programme est gratuit : vous pouvez l'utiliser et le copier"),
        QStringLiteral("librement, à condition de ne pas le vendre ni le modifier."),
        QStringLiteral("Il est fourni tel quel, sans aucune garantie d'aucune sorte :"),
        QStringLiteral("vous l'utilisez à vos propres risques."),
        QStringLiteral("Aucune responsabilité n'est acceptée pour les dommages causés"),
        QStringLiteral("aux mémoires, au port parallèle, au PC ou aux données."),
    };
    QLabel** termLabels[6] = {&StaticText2, &StaticText3, &StaticText4, &StaticText5, &StaticText6, &StaticText7};
    for (int i = 0; i < 6; ++i)
        *termLabels[i] = whiteLabel(terms[i], QRect(textLeft, 210 + 16 * i, textWidth, 16), Qt::AlignHCenter, Panel1);

    // Contacts: a caption on the left, a selectable field on the right.
    // Kept right of the "Retour" button, which lies over the panel's foot.
    StaticText8 = whiteLabel(QStringLiteral("Page web :"), QRect(120, 320, 90, 18), Qt::AlignRight, Panel1);
    Edit1 = contactField(QStringLiteral("http://velkor.invalid"), QRect(216, 320, 200, 18), Panel1);
    StaticText9 = whiteLabel(QStringLiteral("Courriel :"), QRect(120, 342, 90, 18), Qt::AlignRight, Panel1);
    Edit2 = contactField(QStringLiteral("contact@velkor.invalid"), QRect(216, 342, 200, 18), Panel1);

    // Under the pages.
    Label3 = new QLabel(QStringLiteral("EPROMS : 9306 - 9346 - 9356 - 9366 - 9376 - 9386 - 59C11 - 59C22 - 59C13"),
                        this);
    Label3->setGeometry(0, 407, 441, 16);
    Label3->setAlignment(Qt::AlignCenter);
    {
        // At 13 pixels the line is a few pixels too long for the window:
        // narrower spaces make it fit without a smaller font.
        QFont f = windowFont();
        f.setWordSpacing(-1);
        Label3->setFont(f);
    }

    // Over the page control, at the bottom left of whichever page is shown.
    BoutonRetourSchema = new QPushButton(QStringLiteral("&Retour"), this);
    BoutonRetourSchema->setGeometry(36, 356, 73, 25);
    BoutonRetourSchema->setToolTip(QStringLiteral("Fermer la fenêtre et retourner au programme principal"));
    BoutonRetourSchema->raise();
    connect(BoutonRetourSchema, &QPushButton::clicked, this, &TForm3::BoutonRetourSchemaClick);

    setTabOrder(BoutonRetourSchema, PCsv);
    setTabOrder(PCsv, BoutonSchemaCopier);
    setTabOrder(BoutonSchemaCopier, Edit1);
    setTabOrder(Edit1, Edit2);
    BoutonRetourSchema->setFocus();
}

TForm3::~TForm3() = default;

std::function<void(int page)> TForm3::onDemand(QWidget* parent, std::function<Wiring()> wiring)
{
    auto window = std::make_shared<OnDemand<TForm3>>();
    window->setMaker([parent] { return new TForm3(parent); });
    return [window, wiring](int page) {
        TForm3* form = window->get();
        if (wiring)
            form->showWiring(wiring());
        form->showPage(page);
    };
}

QString TForm3::copyNoticeCaption()
{
    return QStringLiteral(" Schéma électrique...");
}

QString TForm3::copyNoticeText()
{
    return QStringLiteral(
        "Le schéma électrique a été copié dans le presse-papier...\n"
        "\n"
        "Vous pouvez maintenant l'imprimer ou l'enregistrer à partir de\n"
        "n'importe quel programme de retouche d'image, comme par\n"
        "exemple GIMP ou LibreOffice Draw (commande Coller).");
}

QMessageBox* TForm3::createCopyNotice()
{
    return new QMessageBox(QMessageBox::Information, copyNoticeCaption(), copyNoticeText(), QMessageBox::Ok, this);
}

void TForm3::showWiring(Wiring wiring)
{
    if (wiring == wiring_)
        return;
    wiring_ = wiring;
    diagram_ = wiring ? pictures::drawBoardWiringDiagram(*wiring) : pictures::drawWiringDiagram();
    Image1->setPixmap(QPixmap::fromImage(diagram_));
}

int TForm3::showPage(int page)
{
    PCsv->setCurrentIndex(page == 1 ? 1 : 0);
    centreOnScreen();
    BoutonRetourSchema->setFocus();
    return exec();
}

void TForm3::BoutonRetourSchemaClick()
{
    done(1);
}

void TForm3::BoutonSchemaCopierClick()
{
    // The clipboard takes the one-bit picture; the platform offers it to
    // other programs in whatever image formats they ask for.
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setImage(diagram_);
    showCopyNotice();
    BoutonSchemaCopier->setFocus();
}

void TForm3::showCopyNotice()
{
    std::unique_ptr<QMessageBox> notice(createCopyNotice());
    notice->exec();
}

void TForm3::centreOnScreen()
{
    QScreen* screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    move(area.center() - QPoint(width() / 2, height() / 2));
}
