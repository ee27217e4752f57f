#pragma once
#include <cstdint>
#include <string>

// The value dialog's field, as on a calculator display: it always holds
// DigitCount upper-case hex digits and each new digit comes in from the right.
namespace valueentry {

struct ValueEntry {
    int DigitCount = 4;   // 4 in 16-bit organisation, 2 in 8-bit
    int DialogValue = 0;  // shown at opening, then read back on Enter
    bool KeyBusy = false; // set while a key is being handled
};

enum class KeyAction { Stay, Close, Accept };

// Sets DigitCount and DialogValue from the selected entry; returns the field.
std::string prepare(ValueEntry& entry, int32_t value, bool mode16);
// "Adresse = $012"
std::string addressText(int address);
// "Valeur par défaut = $00FF"
std::string defaultValueText(const ValueEntry& entry);

// One typed character (27 Escape, 13 Enter, 8 Backspace, or a printable one).
// Enter puts "0x" in front of the field, reads it into DialogValue and asks
// for the value to be stored; Escape asks to close; a hex digit shifts in from
// the right; Backspace shifts a zero in from the left; anything else is ignored.
KeyAction keyPress(ValueEntry& entry, std::string& field, char key);

// Where the caret belongs, and whether the cursor timer has to put it back.
inline bool caretMisplaced(const ValueEntry& entry, int caret, bool hasSelection)
{
    return !entry.KeyBusy && (caret != entry.DigitCount || hasSelection);
}
}
