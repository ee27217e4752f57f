#pragma once
#include <QDialog>
#include <QImage>
#include <QString>
#include <functional>
#include "port/UsbProgrammers.h"

class QFrame;
class QLabel;
class QLineEdit;
class QMessageBox;
class QPushButton;
class QTabWidget;
class QWidget;

// The schematic and About window: the programmer's wiring diagram, which can
// be copied to the clipboard, on one page, the About texts on the other.
// Created once, hidden between showings; each caller chooses the page.
class TForm3 : public QDialog {
    Q_OBJECT
public:
    explicit TForm3(QWidget* parent = nullptr);
    ~TForm3() override;

    // Shows the window on `page`, building it (as a child of `parent`) on the
    // first call only: most runs never open it, and its pictures are the
    // dearest part of start-up. Copies of the function share the one window.
    // Which wiring TS1 draws: the parallel programmer's (nullptr) or a USB
    // board's, as its model draws it.
    using Wiring = const UsbBoardLook*;
    // wiring, when given, says each time which wiring is drawn.
    static std::function<void(int page)> onDemand(QWidget* parent, std::function<Wiring()> wiring = {});

    // Selects the page (0: TS1, the diagram; 1: TS2, About), then shows the
    // window modally, centred on the screen. Returns the modal result.
    int showPage(int page);

    // The notice shown after a copy.
    static QString copyNoticeCaption();
    static QString copyNoticeText();
    // Builds that notice: information icon, a single OK button. The caller owns it.
    QMessageBox* createCopyNotice();

    // TS1 shows the wiring of the USB board in use while the USB programmer
    // is the active port, the parallel programmer's otherwise.
    void showUsbWiring(bool usb) { showWiring(usb ? firstUsbModel().look : nullptr); }
    void showWiring(Wiring wiring);
    bool showsUsbWiring() const { return wiring_ != nullptr; }
    Wiring wiring() const { return wiring_; }

    // The diagram as drawn on TS1 and as copied.
    const QImage& diagram() const { return diagram_; }

    QPushButton* BoutonRetourSchema;
    QTabWidget* PCsv;
    QWidget* TS1;
    QWidget* TS2;
    QLabel* Image1;
    QPushButton* BoutonSchemaCopier;
    QFrame* Panel1;
    QLabel* Label1;
    QLabel* Label2;
    QLabel* StaticText1;
    QLabel* StaticText2;
    QLabel* StaticText3;
    QLabel* StaticText4;
    QLabel* StaticText5;
    QLabel* StaticText6;
    QLabel* StaticText7;
    QLabel* StaticText8;
    QLabel* StaticText9;
    QLineEdit* Edit1;
    QLineEdit* Edit2;
    QLabel* Image2;
    QLabel* Label3;

public slots:
    void BoutonRetourSchemaClick();
    void BoutonSchemaCopierClick();

protected:
    // Shows the copy notice and returns when it is closed. Tests replace it
    // to answer without a modal loop.
    virtual void showCopyNotice();

private:
    void centreOnScreen();

    QImage diagram_;
    Wiring wiring_ = nullptr;
};
