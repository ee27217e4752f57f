#pragma once
#include <QMenu>
#include <functional>

// Window-menu commands the program adds; the same identifiers as the
// title-bar menu of the original platform, so FormSysCommand reads alike.
namespace syscommand {
constexpr int Schema = 3001;
constexpr int About = 3002;
constexpr int Purge = 3003;
constexpr int Detect = 3004;
}

// Linux window managers own the title-bar menu, so the main window offers
// its own: Move, Minimise, the program's three commands, Close, and below
// them the memory detection.
class WindowMenu : public QMenu {
    Q_OBJECT
public:
    WindowMenu(QWidget* window, std::function<void(int)> sysCommand);

    QAction* moveAction() const { return move_; }
    QAction* minimiseAction() const { return minimise_; }
    QAction* closeAction() const { return close_; }

private:
    QAction* move_;
    QAction* minimise_;
    QAction* close_;
};
