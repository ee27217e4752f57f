#pragma once
#include <QSize>
#include <QString>

#include <memory>
#include <optional>

class QSettings;

// The eight values kept between runs, under organisation "Ardenix",
// application "Velkor" (on Linux: ~/.config/Ardenix/Velkor.conf).
namespace settings {

inline constexpr const char* kOrganisation = "Ardenix";
inline constexpr const char* kApplication = "Velkor";

inline constexpr const char* kXOrigine = "X_origine";
inline constexpr const char* kYOrigine = "Y_origine";
inline constexpr const char* kMode = "Mode_8_16_bits";
inline constexpr const char* kTypeMemoire = "Type_Memoire";
inline constexpr const char* kTypeFichier = "Type_Fichier";
inline constexpr const char* kNomFichier = "Nom_Fichier";
inline constexpr const char* kPortActif = "Port_Actif";
inline constexpr const char* kAlimentationOn = "Alimentation_ON";

// The program's own store, in the platform's native format. Opening it reads
// its file: ask storeReadable() first.
std::unique_ptr<QSettings> openStore();

// The store's file, found without reading it.
QString storeFile();
// Whether the store's file may be read: nothing there or a regular file (a
// link to one is followed). Anything else (a FIFO would block the start for
// ever) is not opened: false, and why on stderr.
bool storeReadable();
// Whether the store's file may be written or removed: nothing there or a
// regular file with one name. A device, a FIFO, a folder, a link loop or a
// hard-linked file is never replaced: false, and why on stderr.
bool storeReplaceable();

// What the store holds. A value is absent when it is missing or stored with
// another type than its own (a word where a number is expected).
struct Stored {
    std::optional<int> xOrigine;
    std::optional<int> yOrigine;
    std::optional<int> mode;        // 0 = 8 bits, 1 = 16 bits
    std::optional<int> typeMemoire; // entry of the memory-type list
    std::optional<int> typeFichier; // 0 = binary, 1 = hex text
    std::optional<QString> nomFichier;
    std::optional<int> portActif; // 0..2 = LPT1..LPT3, 3 = none, 4 = USB
    // Read only when Port_Actif is there.
    std::optional<bool> alimentationOn;
};

Stored load(QSettings& store);

// Acceptance rules, one per value. The position is brought into the screen,
// never refused; the selections are refused (nullopt) outside their range.
int clampX(int x, int screenWidth);
int clampY(int y, int screenHeight);
std::optional<int> acceptMode(int value);
std::optional<int> acceptMemoryType(int value);
std::optional<int> acceptFileType(int value);
// A stored port gives the RGport item: LPT1..LPT3 stay 0..2 and the USB
// programmer, stored as 4, is item 3; 3 (none) and anything else is no port.
std::optional<int> acceptPort(int value);
// The stored value of an RGport item: the inverse, with "A&ucun" (4) stored as 3.
int storedPort(int item);

// The state start-up restores: each stored value through its rule, or its
// default.
struct Restored {
    int x = 0;
    int y = 0;
    int mode = 1;
    int typeMemoire = 1;
    int typeFichier = 0;
    QString nomFichier = QStringLiteral("MEM93x6");
    std::optional<int> port; // nullopt: no port ("A&ucun")
    bool powerOn = false;    // switch the supply on after selecting the port
};

Restored resolve(const Stored& stored, QSize screen, QSize window);

// What shutdown writes.
struct ToStore {
    int xOrigine = 0;
    int yOrigine = 0;
    int mode = 1;
    int typeMemoire = 1;
    int typeFichier = 0;
    QString nomFichier;
    int portActif = 3; // as stored: see storedPort()
    bool alimentationOn = false;
};

// Writes the eight values in their order and flushes them.
void save(QSettings& store, const ToStore& values);

// Removes every value of the program's store, then its file; the
// organisation's folder and other programs' settings are untouched.
void purge(QSettings& store);

// The USB boards the user has allowed to be driven, each by its serial number
// ("oui" under the group its model names). A board without a serial number is
// never remembered, and a store that may not be read or replaced remembers
// nothing.
bool boardAllowed(const QString& group, const QString& serial);
void allowBoard(const QString& group, const QString& serial);

// The store's file as the user reads it, the home folder written "~".
QString fileShown(const QSettings& store);
QString fileShown();

} // namespace settings
