// Values as gdb users read them: "5", "65 'A'", "{1, 2, 3}",
// "{number = 3, pattern = 8}", enums by name, "(unsigned char *) 0x25 <seen>",
// strings for arrays of char; the output formats of print/FMT and x/FMT (x d
// u o t c a z); the /NFU of x and its memory lines.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "client/symbols.h"
#include "client/value.h"

namespace icdclient {

struct FormatOptions {
  /// 0 for the natural form, else one of x d u o t c a z (gdb's letters).
  char format = 0;
  /// Array elements shown before "...".
  size_t maxElements = 200;
  /// Runs of equal elements at least this long show as "<repeats N times>".
  size_t repeatThreshold = 10;
  /// Levels of nested structs and arrays shown before "{...}".
  int maxDepth = 12;
  /// A pointer at the top shows its type first: "(char *) 0x30".
  bool pointerType = true;
};

/// The text of a value that has been read.
std::string formatValue(const Value& value, const ProgramSymbols& symbols, const FormatOptions& options = {});

/// "<seen+2>" for a data address inside a variable, "<tick+3>" for a word
/// address inside a function (code), or "".
std::string symbolSuffix(uint32_t address, bool code, const ProgramSymbols& symbols);

/// What /NFU says: a count, a format letter and a unit size (b h w g). Zero
/// fields were not given.
struct FormatLetters {
  uint32_t count = 0;
  char format = 0;
  char unit = 0;
};

/// Reads the letters after the '/' of print/FMT or x/NFU ("4xb", "x", "d");
/// false with error for letters that mean nothing. Counts above 65536 are refused.
bool parseFormatLetters(std::string_view text, FormatLetters& letters, std::string& error);

/// The lines x shows for bytes read from address: each line starts with the
/// address and its symbol ("0x25 <seen>:"), then the units, tab-separated
/// (8 per line for b and h units, 4 for w, 2 for g). format is one of x d u
/// o t c a z; unit is b h w or g; byte order from littleEndian.
std::vector<std::string> formatMemory(uint32_t address, const std::vector<uint8_t>& bytes, char format, char unit,
                                      const ProgramSymbols& symbols, bool littleEndian);

/// The bytes of a unit letter: b 1, h 2, w 4, g 8.
uint32_t unitSize(char unit);

}  // namespace icdclient
