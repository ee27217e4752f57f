#include "commands/Messages.h"
#include "microwire/Report.h"

namespace messages {

std::string data(int value, bool mode16)
{
    return hex(static_cast<unsigned>(value), mode16 ? 4 : 2);
}

std::string readCellPrefix(int address)
{
    return "L'adresse $" + hex(static_cast<unsigned>(address), 3) + " contient la valeur $";
}

std::string readAll() { return "Lecture terminée."; }

std::string compare(int differences)
{
    if (differences == 0)
        return "Comparaison terminée : aucune différence.";
    if (differences == 1)
        return "Comparaison terminée : il y a une erreur !";
    return "Comparaison terminée : il y a " + std::to_string(differences) + " erreurs !";
}

std::string writeCell(int value, int address, bool mode16)
{
    return "Valeur $" + data(value, mode16) + " programmée à l'adresse $" + hex(static_cast<unsigned>(address), 3);
}

std::string writeAll() { return "Toute la mémoire a été programmée."; }

std::string fill(int value, bool mode16)
{
    return "Memoire remplie avec la valeur $" + data(value, mode16) + ".";
}

std::string eraseCell(int address)
{
    return "Effacement de la cellule $" + hex(static_cast<unsigned>(address), 3) + " effectué.";
}

std::string eraseAll() { return "Effacement de la mémoire effectué."; }
std::string unlocked() { return "Les données ont été déverrouillées."; }
std::string locked() { return "Les données ont été verrouillées."; }

std::string outputs(int dataOut, int busy)
{
    return "Sortie DO à " + std::to_string(dataOut) + "   ;   sortie Busy à " + std::to_string(busy);
}
}
