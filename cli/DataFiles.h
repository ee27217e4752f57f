#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include "cli/Arguments.h"
#include "cli/DataSize.h"

// The file operand of read, write and verify, through the buffer files'
// own load and save. "-" is standard input or output.

// ".BIN" or ".TXT", as the messages name the format.
const char* formatName(const Options& options);

// Loads the file into `buffer` (at least 2048 entries). False when it cannot
// be read, or when it did not end within a few megabytes (`endless`); else
// `size` says how much data it held and `message` is the sentence that
// reports the load.
bool loadDataFile(const Options& options, int32_t* buffer, DataSize& size, std::string& message, bool& endless);

// Whether the output can be tried at all, checked before the memory is read.
bool canSaveDataFile(const Options& options);
// Standard output, a FIFO or a device: written as a stream, which may block
// until someone reads it.
bool isStreamOutput(const Options& options);
// Saves words 0..wordCount-1; a failed save leaves any previous file whole.
bool saveDataFile(const Options& options, const int32_t* buffer, int wordCount);

// With --byte-order le, 16-bit words travel low byte first in both formats:
// the loaded words are swapped back, and a swapped copy is saved.

// The --backup file: its format from its own name, the byte order of --byte-order.
bool canSaveBackup(const Options& options);
// Whether the backup would replace the file operand itself (the same file
// under any name): the file to write would be lost.
bool backupIsTheFileOperand(const Options& options);
bool saveBackup(const Options& options, const int32_t* buffer, int wordCount);
