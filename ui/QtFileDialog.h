#pragma once
#include "files/FileCommands.h"

class QWidget;

// ODouvrir and SDsauver as Qt file dialogs. The open dialog accepts only an
// existing file; the save dialog asks before replacing one.
class QtFileDialog : public FileDialog {
public:
    enum class Kind { Open, Save };

    explicit QtFileDialog(Kind kind, QWidget* parent = nullptr);

    bool exec() override;

    // "Fichiers binaires (*.BIN) |*.BIN" as a Qt name filter.
    static QString nameFilter(const QString& filter);

private:
    Kind kind_;
    QWidget* parent_;
};
