#pragma once
#include "commands/Programmer.h"

// The memory buttons of the main window: one engine transaction each, one
// sentence on the status line.
namespace commands {
void BoutonLireCaseClick(Programmer& p, CommandView& view);
void BoutonLireToutClick(Programmer& p, CommandView& view);
void BoutonComparerClick(Programmer& p, CommandView& view);
void BoutonEcrireCaseClick(Programmer& p, CommandView& view);
void BoutonEcrireToutClick(Programmer& p, CommandView& view);
void BoutonRemplirAvecClick(Programmer& p, CommandView& view);
void BoutonERASEClick(Programmer& p, CommandView& view);
void BoutonERALClick(Programmer& p, CommandView& view);
void BoutonEWENClick(Programmer& p, CommandView& view);
void BoutonEWDSClick(Programmer& p, CommandView& view);
}
