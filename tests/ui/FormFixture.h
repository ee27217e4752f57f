#pragma once
#include <QAbstractItemView>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>
#include <memory>
#include <vector>
#include "buffer/GridModel.h"
#include "sim/SimProgrammer.h"
#include "ui/Controls.h"
#include "ui/Form1.h"
#include "ui/Form2.h"
#include "ui/GridView.h"
#include "ui/Settings.h"

// The simulated programmer with a hook on every port access.
class WatchedSim : public SimProgrammer {
public:
    using SimProgrammer::SimProgrammer;
    std::function<void()> onAccess;
    std::vector<uint16_t> claims;
    std::vector<uint8_t> dataAtClaim;

    bool claim(uint16_t base) override
    {
        claims.push_back(base);
        dataAtClaim.push_back(dataLines());
        return SimProgrammer::claim(base);
    }
    uint8_t in(uint16_t address) override
    {
        touch();
        return SimProgrammer::in(address);
    }
    void out(uint16_t address, uint8_t value) override
    {
        touch();
        SimProgrammer::out(address, value);
    }

private:
    void touch()
    {
        if (onAccess) {
            auto hook = std::move(onAccess);
            onAccess = nullptr;
            hook();
        }
    }
};

// The window with its pause made instant and its reports recorded.
class TestForm : public TForm1 {
public:
    using TForm1::TForm1;

    struct Report {
        QString text;
        bool barVisible;
    };
    std::vector<Report> reports;
    std::vector<int> positions;
    std::vector<int> pauses;
    std::function<void()> onPause;

    void setStatus(const std::string& text) override
    {
        reports.push_back({QString::fromStdString(text), PB->isVisible()});
        TForm1::setStatus(text);
    }
    void setProgress(int position) override
    {
        positions.push_back(position);
        TForm1::setProgress(position);
    }
    void pauseMs(int ms) override
    {
        pauses.push_back(ms);
        if (onPause)
            onPause();
    }
};

// Records the grid's background colour each time its data area is painted.
class PaintWatcher : public QObject {
public:
    explicit PaintWatcher(GridView* grid) : grid_(grid) { grid->viewport()->installEventFilter(this); }
    std::vector<QColor> painted;
    QColor last() const { return painted.empty() ? QColor() : painted.back(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == grid_->viewport() && event->type() == QEvent::Paint)
            painted.push_back(grid_->backgroundColour());
        return false;
    }

private:
    GridView* grid_;
};

// Records the progress bar's position each time it is painted.
class BarWatcher : public QObject {
public:
    explicit BarWatcher(QProgressBar* bar) : bar_(bar) { bar->installEventFilter(this); }
    std::vector<int> painted;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == bar_ && event->type() == QEvent::Paint)
            painted.push_back(bar_->value());
        return false;
    }

private:
    QProgressBar* bar_;
};

namespace rgb {
const QColor aqua(0, 255, 255);
const QColor green(0, 128, 0);
}

// The windows of the tests keep their settings in a folder of their own,
// emptied before each window starts, so every window starts from the defaults.
struct IsolatedSettings {
    IsolatedSettings()
    {
        static QTemporaryDir dir;
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
        settings::openStore()->clear();
    }
};

// A window over a simulated programmer holding a memory of the given type,
// shown offscreen.
struct App {
    IsolatedSettings isolated;
    WatchedSim* sim;
    Programmer p;
    TestForm form;

    explicit App(int type = 1, int memoryType = -2)
        : sim(new WatchedSim(type)), p(std::unique_ptr<RawAccess>(sim)), form(p)
    {
        form.show();
        if (!QTest::qWaitForWindowExposed(&form))
            qWarning("window not exposed");
        chooseType(memoryType == -2 ? (type < 0 ? 1 : type) : memoryType);
    }

    QString status() const { return form.Etat->text(); }
    GridModel* model() const { return form.gridModel(); }
    QString cell(int column, int row) const { return model()->cellText(column, row); }

    void chooseType(int index)
    {
        form.CBtype->setCurrentIndex(index);
        emit form.CBtype->activated(index);
    }
    void chooseMode(bool mode16) { form.RGmode->item(mode16 ? 1 : 0)->click(); }
    void choosePort(int index) { form.RGport->item(index)->click(); }
    void ready()
    {
        choosePort(0);
        form.BoutonAlimON->click();
        form.BoutonEWEN->click();
    }
    void select(int column, int row) { form.SGB->setCurrentCell(column, row); }
    // Memory word i as the memory holds it, in the window's organisation.
    int memoryWord(int i) const
    {
        const auto& bytes = sim->memory()->bytes();
        return p.geo.Mode16 ? (bytes[2 * i] << 8 | bytes[2 * i + 1]) : bytes[i];
    }
};
