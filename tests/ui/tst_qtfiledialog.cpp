#include <QtTest>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <functional>
#include "ui/QtFileDialog.h"

namespace {
// Runs `answer` on the file dialog as soon as it is shown. Anything else that
// pops up (a warning box) is recorded and closed, so a wrong answer fails the
// test instead of hanging it.
class Answerer : public QObject {
public:
    std::function<void(QFileDialog*)> answer;
    QStringList others;

    explicit Answerer(std::function<void(QFileDialog*)> a) : answer(std::move(a)) { timer_.start(10, this); }

protected:
    void timerEvent(QTimerEvent*) override
    {
        QWidget* w = QApplication::activeModalWidget();
        if (!w)
            return;
        if (auto* d = qobject_cast<QFileDialog*>(w)) {
            if (answer) {
                // Queued: the answer may open a nested modal loop.
                QMetaObject::invokeMethod(
                    this, [this, d, a = std::move(answer)] { a(d); }, Qt::QueuedConnection);
                answer = nullptr;
            } else {
                others << QStringLiteral("file dialog still open");
                static_cast<QDialog*>(d)->reject();
            }
            return;
        }
        others << w->metaObject()->className() + QStringLiteral(": ") + w->windowTitle();
        if (auto* box = qobject_cast<QMessageBox*>(w))
            others << box->text();
        w->close();
    }

private:
    QBasicTimer timer_;
};
}

class TstQtFileDialog : public QObject {
    Q_OBJECT
private slots:
    void nameFilter_data();
    void nameFilter();
    void showsPreparedDialog_data();
    void showsPreparedDialog();
};

void TstQtFileDialog::nameFilter_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("qt");
    QTest::newRow("binary") << "Fichiers binaires (*.BIN) |*.BIN"
                            << "Fichiers binaires (*.BIN)";
    QTest::newRow("text") << "Fichiers textes hexa (*.TXT) |*.TXT"
                          << "Fichiers textes hexa (*.TXT)";
    QTest::newRow("pattern not shown") << "Tout |*"
                                       << "Tout (*)";
}

void TstQtFileDialog::nameFilter()
{
    QFETCH(QString, filter);
    QFETCH(QString, qt);
    QCOMPARE(QtFileDialog::nameFilter(filter), qt);
}

void TstQtFileDialog::showsPreparedDialog_data()
{
    QTest::addColumn<bool>("save");
    QTest::addColumn<bool>("accept");
    QTest::newRow("save confirmed") << true << true;
    QTest::newRow("save cancelled") << true << false;
    QTest::newRow("open confirmed") << false << true;
    QTest::newRow("open cancelled") << false << false;
}

void TstQtFileDialog::showsPreparedDialog()
{
    QFETCH(bool, save);
    QFETCH(bool, accept);
    QTemporaryDir dir;
    const QString existing = dir.filePath("old.BIN");
    {
        QFile f(existing);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    QtFileDialog dialog(save ? QtFileDialog::Kind::Save : QtFileDialog::Kind::Open);
    QCOMPARE(dialog.fileName(), QString("MEM93x6"));
    const QString start = dir.filePath("MEM93x6.BIN");
    dialog.setTitle(" Charger le buffer depuis un fichier :");
    dialog.setFilter("Fichiers binaires (*.BIN) |*.BIN");
    dialog.setDefaultExtension(".BIN");
    dialog.setFileName(start);

    // Typed without an extension: the default one is added on saving.
    const QString chosen = save ? dir.filePath("new") : existing;
    QString title, suffix, shownName, shownFolder;
    QStringList filters;
    QFileDialog::AcceptMode mode{};
    QFileDialog::FileMode fileMode{};
    Answerer answerer([&](QFileDialog* d) {
        title = d->windowTitle();
        filters = d->nameFilters();
        suffix = d->defaultSuffix();
        mode = d->acceptMode();
        fileMode = d->fileMode();
        shownFolder = d->directory().absolutePath();
        auto* edit = d->findChild<QLineEdit*>("fileNameEdit");
        if (edit)
            shownName = edit->text();
        if (accept && edit) {
            // As typed by the user (selectFile leaves a focused edit alone).
            edit->setText(chosen);
            static_cast<QDialog*>(d)->accept(); // QFileDialog::accept is protected
        } else {
            d->reject();
        }
    });
    const bool confirmed = dialog.exec();
    QCOMPARE(answerer.others, QStringList{});
    QCOMPARE(confirmed, accept);
    QCOMPARE(title, QString(" Charger le buffer depuis un fichier :"));
    QCOMPARE(filters, QStringList{"Fichiers binaires (*.BIN)"});
    QCOMPARE(suffix, QString("BIN"));
    QCOMPARE(mode, save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    QCOMPARE(fileMode, save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    QCOMPARE(shownName, QString("MEM93x6.BIN"));
    QCOMPARE(shownFolder, QDir(dir.path()).absolutePath());
    const QString expected = !accept ? start : save ? dir.filePath("new.BIN") : existing;
    QCOMPARE(dialog.fileName(), expected);
}

QTEST_MAIN(TstQtFileDialog)
#include "tst_qtfiledialog.moc"
