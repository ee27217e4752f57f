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

// Records place each byte: what matters is which addresses they left out.
std::string checkRecords(const std::string& fileName, const DataSize& size, int memoryBytes,
                         const std::string& typeName, bool pad)
{
    const std::string untouched = " La mémoire n'est pas touchée.";
    if (!size.refused.empty())
        return "\"" + fileName + "\""
               + (size.refusedLine > 0 ? ", ligne " + std::to_string(size.refusedLine) + " : " : " : ") + size.refused
               + "." + untouched;
    if (size.firstMissing < 0 || pad)
        return std::string();
    static const char kDigits[] = "0123456789ABCDEF";
    std::string at = "$";
    for (int shift = 8; shift >= 0; shift -= 4)
        at += kDigits[(size.firstMissing >> shift) & 0xF];
    return "\"" + fileName + "\" ne donne que " + std::to_string(size.halfBytes / 2) + " des "
           + plural(memoryBytes, "octet") + " de la " + typeName + " (le premier manque à l'adresse " + at + ")."
           + untouched + " --pad comble les trous avec FF.";
}

std::string checkDataSize(const std::string& fileName, const DataSize& size, int memoryBytes, bool mode16,
                          const std::string& typeName, bool pad)
{
    if (size.records)
        return checkRecords(fileName, size, memoryBytes, typeName, pad);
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
