#include "ui/WindowMenu.h"
#include <QWidget>
#include <QWindow>

WindowMenu::WindowMenu(QWidget* window, std::function<void(int)> sysCommand) : QMenu(window)
{
    setObjectName("WindowMenu");
    move_ = addAction(QStringLiteral("Déplacer"), window, [window] {
        // The window system moves the window itself, as from its title bar.
        if (QWindow* handle = window->windowHandle())
            handle->startSystemMove();
    });
    minimise_ = addAction(QStringLiteral("Réduire"), window, [window] { window->showMinimized(); });
    addSeparator();
    addAction(QStringLiteral("&Schéma électrique"), window, [sysCommand] { sysCommand(syscommand::Schema); });
    addAction(QStringLiteral("A &propos..."), window, [sysCommand] { sysCommand(syscommand::About); });
    addAction(QStringLiteral("P&urger les réglages et quitter"), window,
              [sysCommand] { sysCommand(syscommand::Purge); });
    addSeparator();
    close_ = addAction(QStringLiteral("Fermer"), window, [window] { window->close(); });
    // Our own addition goes below the described menu, apart from it.
    addSeparator();
    addAction(QStringLiteral("&Détecter la mémoire"), window, [sysCommand] { sysCommand(syscommand::Detect); });
}
