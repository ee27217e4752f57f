#include <QApplication>
#include <QMessageBox>
#include <cstdio>
#include <exception>
#include "commands/Programmer.h"
#include "app/Composition.h"
#include "ui/Form1.h"
#include "ui/Form3.h"
#include "ui/Pictures.h"
#include "ui/SignalClose.h"

namespace {
void showFatal(const QString& message)
{
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    QMessageBox::critical(nullptr, TForm1::kCaption, message);
}

// Closes whatever modal window is open, then the main window, as the user
// would: the settings are stored and the programmer is left unpowered.
void closeLikeTheUser(TForm1& form)
{
    for (int i = 0; i < 8; ++i) {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal == &form)
            break;
        modal->close();
    }
    form.close();
}
}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    app.setWindowIcon(pictures::programIcon());

    std::string error;
    std::unique_ptr<Programmer> built = createProgrammer(error);
    if (!built) {
        showFatal(QString::fromStdString(error));
        return 2;
    }

    Programmer& programmer = *built;
    try {
        TForm1 form(programmer);
        TForm3 form3(&form);
        form.showSchematic = [&form3, &programmer](int page) {
            form3.showUsbWiring(programmer.port.PortBase == lines::USB);
            form3.showPage(page);
        };
        SignalClose onSignal([&form] { closeLikeTheUser(form); });
        form.show();
        app.exec();
    } catch (const std::exception& e) {
        // Never leave the memory powered after a failure.
        if (programmer.port.PortBase != 0)
            programmer.port.DetectPort(programmer.port.PortBase);
        showFatal(QString::fromLocal8Bit(e.what()));
        return 1;
    } catch (...) {
        if (programmer.port.PortBase != 0)
            programmer.port.DetectPort(programmer.port.PortBase);
        showFatal(QStringLiteral("Erreur inattendue : le programme doit s'arrêter."));
        return 1;
    }
    return 0;
}
