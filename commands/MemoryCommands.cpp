#include "commands/MemoryCommands.h"

namespace commands {
namespace {
std::string data(const Programmer& p, int value)
{
    return hex(static_cast<unsigned>(value), p.geo.Mode16 ? 4 : 2);
}

// The single-cell commands refuse a selection outside the memory.
bool selectionInside(const Programmer& p, CommandView& view)
{
    if (p.buf.SelectedAddress >= p.geo.WordCount) {
        ShowResult(view, result::OutOfRange);
        return false;
    }
    return true;
}

void report(CommandView& view, int code, const std::string& success)
{
    if (code < 0)
        ShowResult(view, code);
    else
        view.setStatus(success);
}
}

void BoutonLireCaseClick(Programmer& p, CommandView& view)
{
    if (!selectionInside(p, view))
        return;
    const int a = p.buf.SelectedAddress;
    const int r = p.engine.ReadWord(a, p.geo.AddressBits, p.geo.WordBits);
    if (r < 0) {
        ShowResult(view, r);
        return;
    }
    p.buf.Buffer[a] = r;
    view.refreshGrid();
    view.setStatus("L'adresse $" + hex(a, 3) + " contient la valeur $");
    view.setStatus(view.status() + data(p, r));
}

void BoutonLireToutClick(Programmer& p, CommandView& view)
{
    view.setStatus(" ");
    view.setGridColour(GridColour::Aqua);
    const int r = p.engine.ReadAll(p.geo.WordCount, p.geo.AddressBits, p.geo.WordBits, p.buf.Buffer.data());
    if (r == 0) {
        view.pauseMs(100);
        view.refreshGrid();
        view.setStatus("Lecture terminée.");
    } else if (r < 0) {
        ShowResult(view, r);
    }
    view.setGridColour(GridColour::Window);
}

void BoutonComparerClick(Programmer& p, CommandView& view)
{
    const int n = p.engine.CompareAll(p.geo.WordCount, p.geo.AddressBits, p.geo.WordBits, p.buf.Buffer.data());
    if (n < 0)
        ShowResult(view, n);
    else if (n == 0)
        view.setStatus("Comparaison terminée : aucune différence.");
    else if (n == 1)
        view.setStatus("Comparaison terminée : il y a une erreur !");
    else
        view.setStatus("Comparaison terminée : il y a " + std::to_string(n) + " erreurs !");
}

void BoutonEcrireCaseClick(Programmer& p, CommandView& view)
{
    if (!selectionInside(p, view))
        return;
    const int a = p.buf.SelectedAddress;
    const int value = p.buf.Buffer[a];
    const int r = p.engine.WriteWord(p.geo.AddressBits, a, p.geo.WordBits, value);
    report(view, r, "Valeur $" + data(p, value) + " programmée à l'adresse $" + hex(a, 3));
}

void BoutonEcrireToutClick(Programmer& p, CommandView& view)
{
    const int r = p.engine.WriteAll(p.geo.AddressBits, p.geo.WordBits, p.buf.Buffer.data(), p.geo.WordCount);
    report(view, r, "Toute la mémoire a été programmée.");
}

void BoutonRemplirAvecClick(Programmer& p, CommandView& view)
{
    if (!selectionInside(p, view))
        return;
    const int value = p.buf.Buffer[p.buf.SelectedAddress];
    const int r = p.engine.WriteAllSame(p.geo.AddressBits, p.geo.WordBits, value);
    report(view, r, "Memoire remplie avec la valeur $" + data(p, value) + ".");
}

void BoutonERASEClick(Programmer& p, CommandView& view)
{
    if (!selectionInside(p, view))
        return;
    const int a = p.buf.SelectedAddress;
    const int r = p.engine.SendInstruction(instruction::ERASE, p.geo.AddressBits, a, p.geo.Mode16);
    report(view, r, "Effacement de la cellule $" + hex(a, 3) + " effectué.");
}

void BoutonERALClick(Programmer& p, CommandView& view)
{
    const int r = p.engine.SendInstruction(instruction::ERAL, p.geo.AddressBits, 0, p.geo.Mode16);
    report(view, r, "Effacement de la mémoire effectué.");
}

void BoutonEWENClick(Programmer& p, CommandView& view)
{
    const int r = p.engine.SendInstruction(instruction::EWEN, p.geo.AddressBits, 0, p.geo.Mode16);
    report(view, r, "Les données ont été déverrouillées.");
}

void BoutonEWDSClick(Programmer& p, CommandView& view)
{
    const int r = p.engine.SendInstruction(instruction::EWDS, p.geo.AddressBits, 0, p.geo.Mode16);
    report(view, r, "Les données ont été verrouillées.");
}
}
