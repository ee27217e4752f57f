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
// Why --backup may not be made, checked before anything is read or written:
// the file operand, standard input, the simulated image or the trace under
// any name (64), or any file already there, which a backup never replaces
// (73). `message` is empty when it may be made.
struct BackupRefusal {
    std::string message;
    int status = 0;
};
BackupRefusal backupRefusal(const Options& options);
// Created only where nothing is: a file that appeared meanwhile stays.
bool saveBackup(const Options& options, const int32_t* buffer, int wordCount);

// Why the trace may not be written: opening it empties it, and it is the
// backup, the file operand or standard input or output. Empty when it may.
std::string traceRefusal(const Options& options);

// Why a save to `path` cannot be made, as a sentence; empty when not known.
std::string saveFailureReason(const std::string& path);
