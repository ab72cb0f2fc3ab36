// Parsers of the server's replies on the request channel. Each takes one
// reply text (without its terminating zero byte) and gives a value, or says
// what is wrong with the text. They never read past the text and hold at most
// what the text holds (one reply is bounded by the link's text limit).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "client/protocol.h"

namespace icdclient {

/// A parse result: a value, or an error text.
template <typename T>
class Parsed {
 public:
  Parsed(T value) : value_(std::move(value)) {}  // NOLINT: implicit on purpose
  static Parsed failure(std::string why) {
    Parsed p;
    p.error_ = std::move(why);
    return p;
  }
  explicit operator bool() const { return value_.has_value(); }
  const T& operator*() const { return *value_; }
  const T* operator->() const { return &*value_; }
  T& operator*() { return *value_; }
  const std::string& error() const { return error_; }

 private:
  Parsed() = default;
  std::optional<T> value_;
  std::string error_;
};

/// The text the server answers an unknown command word with.
extern const char* const kUnknownCommandReply;

/// "ok\n" is true, "ng\n" false.
Parsed<bool> parseOkOrNg(std::string_view text);

struct MemoryCell {
  uint32_t address;
  uint32_t value;  ///< as the server keeps it: a byte, or a wider value written earlier
  bool operator==(const MemoryCell&) const = default;
};

/// "RAM$" then "0x%x|0x%x$" per cell, then the line end.
Parsed<std::vector<MemoryCell>> parseRamListing(std::string_view text);

/// "EEPROM$" (wide: at least 4 word digits) or "DEE$" (narrow: at least 2)
/// then "%0.3X|%0.4X$" (or "%0.3X|%0.2X$") per word, then the line end.
Parsed<std::vector<MemoryCell>> parseEepromListing(std::string_view text, bool narrow);

struct Registers {
  uint32_t pc = 0;
  bool full = false;  ///< false for the program-counter reply, which has PC only
  std::array<uint32_t, 8> r{};
  uint32_t psw = 0;
  uint32_t pch = 0;
  bool operator==(const Registers&) const = default;
};

/// "regs$PC|%0.4x" and, for the full listing, "$R0|%0.2x" .. "$R7|..",
/// "$PSW|..", "$PCH|..", then the line end. pcOnly says which form to expect.
Parsed<Registers> parseRegisters(std::string_view text, bool pcOnly);

struct WatchedVariable {
  bool found = false;  ///< false for "novariable\n"
  std::string name;
  uint32_t address = 0;
  int32_t value = 0;
  bool operator==(const WatchedVariable&) const = default;
};

/// "G${NAME| |0x%x|%d}\n" or "novariable\n".
Parsed<WatchedVariable> parseVariable(std::string_view text);

struct Position {
  std::string file;
  int32_t line = 0;
  bool operator==(const Position&) const = default;
};

/// "%s$l_%d$\n".
Parsed<Position> parsePosition(std::string_view text);

/// "%s$\n": the file name.
Parsed<std::string> parseFile(std::string_view text);

/// Any reply, parsed by the form a command's reply takes.
using ReplyValue = std::variant<bool, std::vector<MemoryCell>, Registers, WatchedVariable, Position, std::string>;
Parsed<ReplyValue> parseReply(ReplyKind kind, std::string_view text);

/// Text from the server as it may be shown on a terminal: printable ASCII and
/// well-formed UTF-8 characters as they are; a line end as \n; every other
/// byte (controls, C1 controls, broken or overlong UTF-8) as \xHH, so that no
/// text can move the cursor, retitle the window or change the colours. Cut
/// after limit bytes with "...".
std::string printable(std::string_view text, size_t limit = SIZE_MAX);

/// A short, printable excerpt of a text for error messages (printable, cut at 60).
std::string excerpt(std::string_view text, size_t limit = 60);

}  // namespace icdclient
