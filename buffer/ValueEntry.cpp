#include "buffer/ValueEntry.h"
#include <cstdlib>
#include "microwire/Results.h"

namespace valueentry {

std::string prepare(ValueEntry& entry, int32_t value, bool mode16)
{
    entry.DigitCount = mode16 ? 4 : 2;
    entry.DialogValue = value & (mode16 ? 0xFFFF : 0xFF);
    return hex(static_cast<unsigned>(entry.DialogValue), entry.DigitCount);
}

std::string addressText(int address)
{
    return "Adresse = $" + hex(static_cast<unsigned>(address), 3);
}

std::string defaultValueText(const ValueEntry& entry)
{
    return "Valeur par défaut = $" + hex(static_cast<unsigned>(entry.DialogValue), entry.DigitCount);
}

KeyAction keyPress(ValueEntry& entry, std::string& field, char key)
{
    if (key == 27)
        return KeyAction::Close;
    if (key == 13) {
        field = "0x" + field;
        entry.DialogValue = static_cast<int>(std::strtol(field.c_str(), nullptr, 0));
        return KeyAction::Accept;
    }
    const int digit = hexDigitValue(key);
    if (digit >= 0)
        field = field.substr(1, entry.DigitCount - 1) + "0123456789ABCDEF"[digit];
    else if (key == 8)
        field = "0" + field.substr(0, entry.DigitCount - 1);
    return KeyAction::Stay;
}
}
