#pragma once
#include <cstdint>
#include <string>
#include "cli/Arguments.h"

// A command of velkor-cli resolved once, right after its arguments are read:
// every file it reads or writes with its format and byte order, the passes,
// the port. The steps that run it read the plan and never go back to the
// options, so that no two of them can work out a file's format differently.

// How a data file holds the words. A new format is one more value here, its
// name in formatName() and its reading and writing in DataFiles.cpp.
enum class DataFormat { Binary, HexText, IntelHex, SRecord };

struct DataFile {
    std::string path; // "-": standard input or output; empty: no file
    DataFormat format = DataFormat::Binary;
    bool lowByteFirst = false; // 16-bit words travel low byte first (--byte-order le)
    bool mode16 = true;        // the memory's organisation: words of 16 bits or of 8
    int memoryBytes = 0;       // the memory's size: records may not reach past it

    bool used() const { return !path.empty(); }
    bool standard() const { return path == "-"; }
    // Words whose bytes are swapped between the memory and the file.
    bool swapped() const { return lowByteFirst && mode16; }
};

struct Plan {
    const CommandSpec* command = nullptr;
    int type = 1; // index in kMemoryTypes
    bool mode16 = true;
    PortChoice port;
    DataFile input;  // write, verify
    DataFile output; // read
    DataFile backup; // --backup: its format from its own name
    int passes = 2;
    bool verify = true;
    bool pad = false;
    uint32_t address = 0;
    uint32_t value = 0;

    // The file operand, whichever way it goes.
    const DataFile& operand() const { return output.used() ? output : input; }
};

// The plan of parsed options that name a command.
Plan resolvePlan(const Options& options);

// The format a file is read or written in: --format, else from its name, in
// any case: ".txt" hex text, ".hex" and ".ihx" Intel HEX, ".s19", ".s28",
// ".s37", ".srec" and ".mot" S-record; standard input and output are binary
// unless --format says otherwise.
DataFormat formatOf(const std::string& path, FileFormat asked);

// ".BIN", ".TXT", "Intel HEX" or "S-record", as the messages name the format.
const char* formatName(DataFormat format);
// The buffer files' number of the format (files::kBinaryFile...).
int fileType(DataFormat format);
