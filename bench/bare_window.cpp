// The yardstick for the window's footprint: an empty Qt window of the main
// window's size, nothing else.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setFixedSize(622, 383);
    window.setWindowTitle(QStringLiteral("bare"));
    window.show();
    return app.exec();
}
