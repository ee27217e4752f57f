#include "ui/QtFileDialog.h"
#include <QFileDialog>

QtFileDialog::QtFileDialog(Kind kind, QWidget* parent) : kind_(kind), parent_(parent) {}

QString QtFileDialog::nameFilter(const QString& filter)
{
    const int bar = filter.indexOf(QLatin1Char('|'));
    if (bar < 0)
        return filter.trimmed();
    const QString text = filter.left(bar).trimmed();
    const QString pattern = filter.mid(bar + 1).trimmed();
    // Qt takes the patterns from the parentheses at the end of the entry.
    if (text.endsWith(QLatin1Char('(') + pattern + QLatin1Char(')')))
        return text;
    return text + QLatin1String(" (") + pattern + QLatin1Char(')');
}

bool QtFileDialog::exec()
{
    QFileDialog dialog(parent_, title());
    dialog.setAcceptMode(kind_ == Kind::Open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    dialog.setFileMode(kind_ == Kind::Open ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    dialog.setNameFilter(nameFilter(filter()));
    QString suffix = defaultExtension();
    if (suffix.startsWith(QLatin1Char('.')))
        suffix.remove(0, 1);
    dialog.setDefaultSuffix(suffix);
    // A bare name opens in the current folder; a path also selects its folder.
    dialog.selectFile(fileName());
    if (dialog.exec() != QDialog::Accepted)
        return false;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty())
        return false;
    setFileName(chosen.first());
    return true;
}
