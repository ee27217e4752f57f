#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The two buffer file formats, as pure functions over bytes. Both carry the
// same byte stream: entries in index order, one byte each in 8-bit
// organisation, two (high byte first) in 16-bit organisation.
//
// The readers write into a buffer of at least 2048 entries and never look at
// the selected memory's size: a long file fills entries beyond it too.

constexpr int kMaxFileBytes = 2048; // bytes a load takes at most
constexpr int kMaxHexDigits = 4096; // the same 2048 bytes as hex digits

// Binary: entries 0..wordCount-1, bits 15-8 then 7-0 (16-bit) or bits 7-0.
std::vector<uint8_t> writeBinary(const int32_t* buffer, int wordCount, bool mode16);
// Takes at most 2048 bytes; returns how many were taken. In 16-bit
// organisation an odd last byte replaces only the high byte of its entry.
int readBinary(const uint8_t* data, size_t size, int32_t* buffer, bool mode16);

// Hex text: groups of 4 (or 2) upper-case digits, each followed by a space,
// CR LF after every 8th (or 16th) group.
std::string writeHexText(const int32_t* buffer, int wordCount, bool mode16);
// Takes at most 4096 hex digits, skipping everything else; returns how many.
int readHexText(const uint8_t* data, size_t size, int32_t* buffer, bool mode16);

// The two halves of readHexText, for a reader that gets the file in pieces.
// Appends the values (0..15) of the hex digits in data to digits until it
// holds `limit` of them; returns how many bytes of data were looked at.
size_t collectHexDigits(const uint8_t* data, size_t size, std::vector<uint8_t>& digits, size_t limit = kMaxHexDigits);
// Places digit values, most significant nibble first; a last incomplete
// group keeps the low nibbles of its entry. At most 4096 digits are used.
void placeHexDigits(const uint8_t* digits, size_t count, int32_t* buffer, bool mode16);
