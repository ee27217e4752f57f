#include <QApplication>
#include <QMessageBox>
#include <cstdio>
#include <exception>
#include "commands/Programmer.h"
#include "port/Backend.h"
#include "ui/Form1.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);

    std::string error;
    std::unique_ptr<RawAccess> backend = createBackend(error);
    if (!backend) {
        std::fprintf(stderr, "%s\n", error.c_str());
        QMessageBox::critical(nullptr, TForm1::kCaption, QString::fromStdString(error));
        return 2;
    }

    try {
        Programmer programmer(std::move(backend));
        TForm1 form(programmer);
        form.show();
        app.exec();
    } catch (const std::exception& e) {
        QMessageBox::critical(nullptr, TForm1::kCaption, QString::fromLocal8Bit(e.what()));
    }
    return 0;
}
