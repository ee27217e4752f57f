#pragma once
#include <string>

// A file for write or verify must fill the memory exactly: what is not in it
// would be programmed with whatever the buffer held, and what is beyond it
// would be silently dropped.
struct DataSize {
    long halfBytes = 0;  // data the file gave: two per byte, one per hex digit
    bool beyond = false; // more followed than a load takes (2048 bytes)
    // Intel HEX and S-record, whose records say where each byte goes: why the
    // file was refused (and on which line, 0: the file as a whole), else the
    // first address of the memory that no record gave (-1: none).
    bool records = false;
    std::string refused;
    int refusedLine = 0;
    int firstMissing = -1;
};

// An empty string when the data may be used (with `pad`, a shorter file is
// accepted: the rest stays blank), else the sentence that refuses it, naming
// both sizes in bytes and in words of the organisation. A record file is
// refused for its fault, or for its gaps unless `pad`.
std::string checkDataSize(const std::string& fileName, const DataSize& size, int memoryBytes, bool mode16,
                          const std::string& typeName, bool pad);
