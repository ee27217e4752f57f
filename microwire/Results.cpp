#include "microwire/Results.h"
#include <cstdio>

std::string resultMessage(int code)
{
    switch (code) {
    case -1: return "Erreur : vous devez choisir le port parallèle actif !";
    case -2: return "Erreur : vous devez alimenter la mémoire !";
    case -3: return "Erreur : mémoire absente, défectueuse, ou type choisi incorrect !";
    case -4: return "Erreur : les données sont verrouillées, ou bien le port //  n'est pas le bon !";
    case -5: return "Erreur : mémoire défectueuse ? imprimante branchée ?";
    case -6: return "Erreur : l'adresse sélectionnée se trouve hors de l'espace mémoire !";
    default: return "Erreur non répertoriée !";
    }
}

void ShowResult(StatusLine& status, int code)
{
    status.setStatus(resultMessage(code));
}

std::string hex(unsigned value, int digits)
{
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, value);
    return text;
}

int hexDigitValue(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}
