#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The two buffer file formats, as pure functions over bytes. Both carry the
// same byte stream: entries in index order, one byte each in 8-bit
// organisation, two (high byte first) in 16-bit organisation.

// Binary: entries 0..wordCount-1.
std::vector<uint8_t> writeBinary(const int32_t* buffer, int wordCount, bool mode16);
// Takes at most 2048 bytes; returns how many were taken.
int readBinary(const uint8_t* data, size_t size, int32_t* buffer, bool mode16);

// Hex text: groups of 4 (or 2) upper-case digits, each followed by a space,
// CR LF after every 8th (or 16th) group.
std::string writeHexText(const int32_t* buffer, int wordCount, bool mode16);
// Takes at most 4096 hex digits, skipping everything else; returns how many.
int readHexText(const uint8_t* data, size_t size, int32_t* buffer, bool mode16);
