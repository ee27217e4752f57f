#include "cli/DataSize.h"

namespace {
std::string plural(long n, const char* word)
{
    return std::to_string(n) + " " + word + (n >= 2 ? "s" : "");
}

// "101 octets (50 mots de 16 bits et un demi-mot)", "2,5 octets (...)".
std::string amount(long halfBytes, bool mode16)
{
    const long bytes = halfBytes / 2;
    std::string text = halfBytes % 2 ? std::to_string(bytes) + ",5 octets" : plural(bytes, "octet");
    const long perWord = mode16 ? 4 : 2;
    text += " (" + plural(halfBytes / perWord, "mot") + (mode16 ? " de 16 bits" : " de 8 bits");
    if (halfBytes % perWord)
        text += " et un mot incomplet";
    return text + ")";
}
}

std::string checkDataSize(const std::string& fileName, const DataSize& size, int memoryBytes, bool mode16,
                          const std::string& typeName, bool pad)
{
    const long wanted = 2L * memoryBytes;
    const bool longer = size.beyond || size.halfBytes > wanted;
    if (!longer && (size.halfBytes == wanted || pad))
        return std::string();
    const std::string has = size.beyond ? "plus de " + plural(size.halfBytes / 2, "octet")
                                        : amount(size.halfBytes, mode16);
    std::string text = "\"" + fileName + "\" contient " + has + " ; la " + typeName + " en attend exactement "
                       + amount(wanted, mode16) + ". La mémoire n'est pas touchée.";
    if (!longer)
        text += " --pad complète un fichier plus court avec FF.";
    return text;
}
