// Reads one line of m16as source into a statement: labels, then an
// instruction or a directive with its operands. Knows the syntax only; what a
// statement means is the assembler's business.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace m16as {

/// 1-based line and column (columns count bytes, a tab is one).
struct location {
  uint32_t line = 0;
  uint32_t column = 0;
};

struct diagnostic {
  location where;
  std::string message;
};

/// One signed term of an expression: a number or a symbol.
struct term {
  bool negative = false;
  bool is_symbol = false;
  int64_t number = 0;
  std::string symbol;
  location where;
};

/// A sum of terms: `label`, `label+1`, `0x20-1`, `-3`.
struct expression {
  std::vector<term> terms;
  location where;
  /// The symbol name when the expression is one bare symbol, else empty.
  std::string_view bare_symbol() const;
};

enum class operand_kind {
  reg,  ///< R0..R7
  indirect,  ///< [Rn]
  immediate,  ///< #expression
  value,  ///< expression
  string,  ///< "text" (directives only)
};

struct operand {
  operand_kind kind = operand_kind::value;
  location where;
  int reg = 0;  ///< reg, indirect
  expression expr;  ///< immediate, value
  std::string text;  ///< string: the bytes after escapes
};

struct label {
  std::string name;
  location where;
};

struct statement {
  enum class kind_t { none, instruction, directive };
  std::vector<label> labels;
  kind_t kind = kind_t::none;
  /// Mnemonic in upper case, or directive in lower case with its dot.
  std::string name;
  location name_at;
  std::vector<operand> operands;
  /// Directives whose operands hold C type names (is_raw_directive): the
  /// operand text as written, without its comment or surrounding blanks, and
  /// where it starts; operands stays empty.
  std::string raw;
  location raw_at;
};

/// Directives whose operands the assembler reads itself from statement::raw,
/// since C type names ("unsigned char *", "int [2][3]") are no expressions.
bool is_raw_directive(std::string_view directive);

/// Parses one line (without its line end; a trailing CR is a blank).
/// line_number goes into every location. A syntax error gives the error.
std::optional<statement> parse_line(std::string_view text, uint32_t line_number, diagnostic& error);

/// Parses one operand from text (a part of a line's raw operands) that
/// starts at `at`; an error's location counts from there.
std::optional<operand> parse_operand_text(std::string_view text, location at, diagnostic& error);

/// The register number of a register name (R0..R7, any letter case), or -1.
int register_number(std::string_view name);

/// Text safe to quote in a message: printable ASCII kept, other bytes as \xNN,
/// cut after 40 characters with "...".
std::string quoted(std::string_view text);

}  // namespace m16as
