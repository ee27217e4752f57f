#include "ui/Desktop.h"
#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLibraryInfo>
#include <QPushButton>
#include <QScreen>
#include <QTranslator>
#include <QWidget>
#include <limits>

namespace desktop {

bool loadQtFrench(QCoreApplication& app)
{
    auto* translator = new QTranslator(&app);
    if (!translator->load(QStringLiteral("qtbase_fr"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

QString homeRelative(const QString& path)
{
    const QString home = QDir::cleanPath(QDir::homePath());
    const QString clean = QDir::cleanPath(path);
    if (home.isEmpty() || home == QLatin1String("/"))
        return clean;
    if (clean == home)
        return QStringLiteral("~");
    if (clean.startsWith(home + QLatin1Char('/')))
        return QLatin1Char('~') + clean.mid(home.size());
    return clean;
}

namespace {
qint64 overlap(const QRect& a, const QRect& b)
{
    const QRect i = a.intersected(b);
    return i.isEmpty() ? 0 : qint64(i.width()) * i.height();
}

qint64 distance2(const QPoint& p, const QRect& r)
{
    const qint64 dx = p.x() < r.left() ? r.left() - p.x() : (p.x() > r.right() ? p.x() - r.right() : 0);
    const qint64 dy = p.y() < r.top() ? r.top() - p.y() : (p.y() > r.bottom() ? p.y() - r.bottom() : 0);
    return dx * dx + dy * dy;
}

int fitAxis(int start, int length, int areaStart, int areaLength)
{
    if (start + length > areaStart + areaLength)
        start = areaStart + areaLength - length;
    return start < areaStart ? areaStart : start;
}
}

QPoint whollyInside(const QRect& window, const QList<QRect>& areas)
{
    for (const QRect& area : areas) {
        if (area.contains(window))
            return window.topLeft();
    }
    const QRect* best = nullptr;
    qint64 bestOverlap = 0;
    for (const QRect& area : areas) {
        const qint64 o = overlap(window, area);
        if (o > bestOverlap) {
            bestOverlap = o;
            best = &area;
        }
    }
    if (!best) {
        qint64 nearest = std::numeric_limits<qint64>::max();
        for (const QRect& area : areas) {
            const qint64 d = distance2(window.center(), area);
            if (area.isValid() && d < nearest) {
                nearest = d;
                best = &area;
            }
        }
    }
    if (!best)
        return window.topLeft();
    return QPoint(fitAxis(window.x(), window.width(), best->x(), best->width()),
                  fitAxis(window.y(), window.height(), best->y(), best->height()));
}

QPoint onSomeScreen(const QRect& window, const QList<QRect>& screens, const QRect& primary)
{
    for (const QRect& screen : screens) {
        if (screen.intersects(window))
            return window.topLeft();
    }
    return whollyInside(window, {primary});
}

QPoint onSomeScreen(const QRect& window)
{
    QList<QRect> screens;
    for (const QScreen* screen : QGuiApplication::screens())
        screens << screen->geometry();
    const QScreen* primary = QGuiApplication::primaryScreen();
    return onSomeScreen(window, screens, primary ? primary->availableGeometry() : QRect());
}

namespace {
class InputHabits : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress: {
            auto* key = static_cast<QKeyEvent*>(event);
            auto* button = qobject_cast<QPushButton*>(watched);
            if (button && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
                && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
                // Held down, the key would repeat the command: once is enough.
                if (!key->isAutoRepeat() && button->isEnabled())
                    button->click();
                return true;
            }
            break;
        }
        case QEvent::Wheel: {
            // A list passed over on the way to somewhere else keeps its choice.
            auto* list = qobject_cast<QComboBox*>(watched);
            if (list && !list->hasFocus()) {
                event->ignore();
                return true;
            }
            break;
        }
        default: break;
        }
        return QObject::eventFilter(watched, event);
    }
};
}

void installInputHabits(QWidget* window)
{
    auto* habits = new InputHabits(window);
    for (QPushButton* button : window->findChildren<QPushButton*>())
        button->installEventFilter(habits);
    for (QComboBox* list : window->findChildren<QComboBox*>()) {
        // Wheel focus would give the list the focus first, then the turn.
        if (list->focusPolicy() == Qt::WheelFocus)
            list->setFocusPolicy(Qt::StrongFocus);
        list->installEventFilter(habits);
    }
}

Arguments parseArguments(const QStringList& arguments)
{
    Arguments a;
    bool optionsEnd = false;
    QStringList files;
    for (const QString& arg : arguments.mid(1)) {
        if (!optionsEnd && arg == QLatin1String("--")) {
            optionsEnd = true;
        } else if (!optionsEnd && (arg == QLatin1String("-h") || arg == QLatin1String("--help"))) {
            a.help = true;
        } else if (!optionsEnd && arg == QLatin1String("--version")) {
            a.version = true;
        } else if (!optionsEnd && arg.startsWith(QLatin1Char('-')) && arg.size() > 1) {
            a.error = QStringLiteral("Option inconnue : %1").arg(arg);
            return a;
        } else {
            files << arg;
        }
    }
    if (files.size() > 1) {
        a.error = QStringLiteral("Un seul fichier peut être ouvert au démarrage.");
        return a;
    }
    if (files.size() == 1) {
        if (files.first().isEmpty()) {
            a.error = QStringLiteral("Nom de fichier vide.");
            return a;
        }
        a.file = QFileInfo(files.first()).absoluteFilePath();
    }
    return a;
}

QString usage()
{
    return QStringLiteral(
        "Usage : velkor [FICHIER]\n"
        "Ouvre la fenêtre du programmateur ; FICHIER est chargé dans le buffer comme par "
        "\"Ouvrir\" (.txt : texte hexa ; .hex, .ihx : Intel HEX ; .s19, .s28, .s37, .srec, .mot : "
        "S-record ; sinon binaire).\n");
}

} // namespace desktop
