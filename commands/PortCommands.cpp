#include "commands/PortCommands.h"
#include "commands/Messages.h"

namespace portcommands {

int portIndex(uint16_t base)
{
    switch (base) {
    case lines::LPT1: return 0;
    case lines::LPT2: return 1;
    case lines::LPT3: return 2;
    case lines::USB: return kUsbItem;
    default: return kNoPortItem;
    }
}

void RGportClick(Programmer& p, CommandView& view)
{
    const int current = portIndex(p.port.PortBase);
    const int wanted = view.portChoice();
    // A programmer that stopped answering is taken again by choosing it again.
    if (current == wanted && !p.port.Failed())
        return;
    if (current != kNoPortItem)
        p.port.DetectPort(p.port.PortBase); // every line low, supply off
    static constexpr uint16_t bases[4] = {lines::LPT1, lines::LPT2, lines::LPT3, lines::USB};
    const bool chosen = wanted >= 0 && wanted < kNoPortItem;
    if (chosen)
        p.port.DetectPort(bases[wanted]);
    else
        p.port.Deactivate();

    const std::string n = std::to_string(wanted + 1);
    if (p.port.PortBase == 0) {
        view.showPortState(kNoPortItem);
        if (chosen) {
            if (wanted == kUsbItem) {
                const std::string reason = p.raw->refusal();
                view.setStatus("Le programmateur USB est indisponible !" + (reason.empty() ? "" : " (" + reason + ")"));
            } else {
                view.setStatus("Le port parallèle LPT" + n + " est indisponible !");
            }
            view.setPortChoice(kNoPortItem);
        } else {
            view.setStatus("Port désactivé.");
        }
    } else {
        view.showPortState(wanted);
        view.setStatus(wanted == kUsbItem ? std::string("Le programmateur USB a été activé.")
                                          : "Le port parallèle LPT" + n + " a été activé.");
    }
}

namespace {
void lineTest(Programmer& p, CommandView& view, bool done, const char* message)
{
    // A backend that gathers line changes sends them now: the line really moves.
    p.raw->flush();
    if (done && !p.port.Failed())
        view.setStatus(message);
    else
        ShowResult(view, result::NoPort);
}
}

void BoutonAlimONClick(Programmer& p, CommandView& view) { lineTest(p, view, p.port.PowerOn(), "Mémoire Alimentée."); }
void BoutonAlimOFFClick(Programmer& p, CommandView& view) { lineTest(p, view, p.port.PowerOff(), "Mémoire éteinte."); }
void BoutonCS0Click(Programmer& p, CommandView& view) { lineTest(p, view, p.port.CsLow(), "CS mis à 0."); }
void BoutonCS1Click(Programmer& p, CommandView& view) { lineTest(p, view, p.port.CsHigh(), "CS mis à 1."); }
void BoutonCLK0Click(Programmer& p, CommandView& view) { lineTest(p, view, p.port.ClkLow(), "CLK mis à 0."); }
void BoutonCLK1Click(Programmer& p, CommandView& view) { lineTest(p, view, p.port.ClkHigh(), "CLK mis à 1."); }
void BoutonDI0Click(Programmer& p, CommandView& view) { lineTest(p, view, p.port.DiLow(), "DI mis à 0."); }
void BoutonDI1Click(Programmer& p, CommandView& view) { lineTest(p, view, p.port.DiHigh(), "DI mis à 1."); }
void BoutonORG0Click(Programmer& p, CommandView& view) { lineTest(p, view, p.port.OrgLow(), "ORG mis à 0."); }
void BoutonORG1Click(Programmer& p, CommandView& view) { lineTest(p, view, p.port.OrgHigh(), "ORG mis à 1."); }

void BoutonLireOutClick(Programmer& p, CommandView& view)
{
    if (p.port.PortBase == 0 || p.port.Failed()) {
        ShowResult(view, result::NoPort);
        return;
    }
    const int busy = p.port.ReadBusy();
    const int dataOut = p.port.ReadDO();
    if (p.port.Failed()) {
        ShowResult(view, result::NoPort);
        return;
    }
    view.setStatus(messages::outputs(dataOut, busy));
}
}
