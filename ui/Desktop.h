#pragma once
#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>
#include <optional>

class QCoreApplication;
class QWidget;

// What the program does to behave as a Linux desktop expects.
namespace desktop {

// The desktop entry's name without ".desktop": it ties the windows to the
// menu entry, its icon and its name in the task bar.
inline constexpr const char* kDesktopFileName = "org.ardenix.velkor";

// Loads Qt's own French texts (dialog buttons, file dialogs, context menus)
// whatever the user's locale. False when the translation file is missing,
// which is no error: Qt's texts then stay in English.
bool loadQtFrench(QCoreApplication& app);

// A path with the home folder written "~".
QString homeRelative(const QString& path);

// The top-left corner that puts `window` wholly inside one of `areas` (the
// screens' available areas), moving it as little as possible: onto the area
// it overlaps most, else onto the nearest one. A window larger than the area
// keeps its top-left corner inside it.
QPoint whollyInside(const QRect& window, const QList<QRect>& areas);
// Where a restored window goes: it stays where it is while it touches one of
// `screens`, even partly out of sight; touching none (its screen has gone
// since), it moves wholly inside `primary`, the primary screen's available
// area, as little as it can.
QPoint onSomeScreen(const QRect& window, const QList<QRect>& screens, const QRect& primary);
// The same over the screens the system has now.
QPoint onSomeScreen(const QRect& window);

// Return and Enter press a focused push button of `window`; the mouse wheel
// changes a drop-down list only while it has the focus.
void installInputHabits(QWidget* window);

// The command line after Qt has taken its own options: at most one file.
struct Arguments {
    std::optional<QString> file; // absolute path
    bool help = false;
    bool version = false;
    QString error; // not empty: refused, with the reason
};
Arguments parseArguments(const QStringList& arguments);
QString usage();

} // namespace desktop
