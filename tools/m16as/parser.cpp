/*
 * Turns one source line into a statement: any labels, then a mnemonic or directive, then its
 * operands. line_parser walks the text with a byte cursor, and every step records the first error
 * into the caller's diagnostic. parse_line parses a whole line. parse_operand_text parses a single
 * operand cut out of a raw directive's text, and offsets the columns so that errors point into the
 * original line. For raw directives, parsing stops after the name and keeps the rest as text for
 * later reading.
 */
#include "tools/m16as/parser.h"

#include <algorithm>
#include <cstdio>
#include <limits>

namespace m16as {

namespace {

// The check runs after every digit, so the int64_t accumulator stays below 0xFFFFFFFF * 16 + 16
// and never overflows.
constexpr int64_t MAX_NUMBER = 0xFFFFFFFF;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ident_start(char c) { return is_alpha(c) || c == '_'; }
bool is_ident_char(char c) { return is_ident_start(c) || is_digit(c); }

// Returns -1 for any non-hex character. parse_number also rejects digits at or above its base, so
// a decimal number like "1a" fails.
int hex_digit(char c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Only ASCII letters change case; no locale is consulted.
std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Reads one line left to right. Every parse step returns false after
// recording the first error; the caller gives up on the line.
class line_parser {
 public:
  // column_base_ is first_column - 1, so here() at cursor 0 reports first_column. With the default
  // of 1, columns count from the line's start.
  line_parser(std::string_view text, uint32_t line, diagnostic& error, uint32_t first_column = 1)
      : s_(text), line_(line), error_(error), column_base_(first_column - 1) {}

  std::optional<statement> parse() {
    statement st;
    if (!parse_head(st)) return std::nullopt;
    if (st.kind == statement::kind_t::directive && is_raw_directive(st.name)) {
      // The name must be followed by a blank, a comment or the line's end; ".type," is rejected.
      // The raw text then runs up to the first ';' with trailing blanks trimmed. For example,
      // ".type buf, char [4] ; x" keeps "buf, char [4]".
      if (more() && !is_blank(peek()) && peek() != ';') {
        unexpected();
        return std::nullopt;
      }
      skip_blanks();
      st.raw_at = here();
      const size_t start = pos_;
      while (more() && s_[pos_] != ';') ++pos_;
      size_t end = pos_;
      while (end > start && is_blank(s_[end - 1])) --end;
      st.raw = std::string(s_.substr(start, end - start));
      return st;
    }
    if (!parse_operands(st)) return std::nullopt;
    return st;
  }

  // One operand that fills the whole text.
  std::optional<operand> parse_single_operand() {
    skip_blanks();
    // Empty or all-blank text is reported here rather than as a bad expression.
    if (!more()) {
      fail(here(), "missing operand");
      return std::nullopt;
    }
    operand op;
    if (!parse_operand(op)) return std::nullopt;
    // Anything after the operand other than blanks or a comment is an error, so "R1 R2" fails at
    // the second name.
    if (!at_end()) {
      unexpected();
      return std::nullopt;
    }
    return op;
  }

 private:
  location here() const {
    // Clamped so that a very long line cannot wrap the 32-bit column.
    const size_t column = std::min<size_t>(pos_ + 1 + column_base_, std::numeric_limits<uint32_t>::max());
    return {line_, static_cast<uint32_t>(column)};
  }
  bool more() const { return pos_ < s_.size(); }
  char peek() const { return more() ? s_[pos_] : '\0'; }
  void skip_blanks() {
    while (more() && is_blank(s_[pos_])) ++pos_;
  }
  // At the end of the statement: the line's end or a comment.
  bool at_end() {
    skip_blanks();
    return !more() || s_[pos_] == ';';
  }
  bool fail(location where, std::string message) {
    error_ = {where, std::move(message)};
    return false;
  }
  bool unexpected() {
    const char c = peek();
    // Printable ASCII is quoted as is. Other bytes, including the '\0' that peek() gives at the
    // end of the text, are shown in hex.
    if (c >= 0x21 && c <= 0x7E) return fail(here(), std::string("unexpected character '") + c + "'");
    char text[32];
    std::snprintf(text, sizeof text, "unexpected byte 0x%02x", static_cast<unsigned char>(c));
    return fail(here(), text);
  }
  std::string_view identifier() {
    const size_t start = pos_;
    while (more() && is_ident_char(s_[pos_])) ++pos_;
    return s_.substr(start, pos_ - start);
  }

  bool parse_head(statement& st) {
    // Loops over any number of "name:" labels, allowing blanks before the colon. A line with
    // labels only returns with kind none. A '.' starts a directive whose name is lower-cased; it
    // is just "." when no identifier follows.
    for (;;) {
      if (at_end()) return true;
      const location at = here();
      if (peek() == '.') {
        ++pos_;
        st.kind = statement::kind_t::directive;
        st.name = "." + lower(identifier());
        st.name_at = at;
        return true;
      }
      if (!is_ident_start(peek())) {
        if (is_digit(peek())) return fail(at, "expected an instruction, a directive or a label");
        return unexpected();
      }
      const std::string_view name = identifier();
      const size_t after_name = pos_;
      skip_blanks();
      if (peek() == ':') {
        ++pos_;
        if (register_number(name) >= 0) return fail(at, quoted(name) + " is a register, not a label");
        st.labels.push_back({std::string(name), at});
        continue;
      }
      // Rewinds to just after the name, so that parse_operands sees the blank that must separate a
      // mnemonic from its operands.
      pos_ = after_name;
      st.kind = statement::kind_t::instruction;
      st.name = upper(name);
      st.name_at = at;
      return true;
    }
  }

  bool parse_operands(statement& st) {
    if (st.kind == statement::kind_t::none) return true;
    // For example, "MOV,R1" is rejected here because ',' directly follows the mnemonic.
    if (more() && !is_blank(peek()) && peek() != ';') return unexpected();
    if (at_end()) return true;
    for (;;) {
      operand op;
      if (!parse_operand(op)) return false;
      st.operands.push_back(std::move(op));
      if (at_end()) return true;
      if (peek() != ',') return unexpected();
      ++pos_;
      // A trailing comma, as in "ADD R1,", is reported at the line's end.
      if (at_end()) return fail(here(), "missing operand after ','");
    }
  }

  bool parse_operand(operand& op) {
    op.where = here();
    // The order is '#' for an immediate, '[' for an indirect register, '"' for a string, then a
    // register name. An identifier that is not a register rewinds, so the expression parser reads
    // it again as a symbol.
    const char c = peek();
    if (c == '#') {
      ++pos_;
      op.kind = operand_kind::immediate;
      return parse_expression(op.expr);
    }
    if (c == '[') {
      ++pos_;
      skip_blanks();
      const location at = here();
      const int reg = register_number(identifier());
      if (reg < 0) return fail(at, "expected a register (R0 to R7) after '['");
      skip_blanks();
      if (peek() != ']') return fail(here(), "expected ']'");
      ++pos_;
      op.kind = operand_kind::indirect;
      op.reg = reg;
      return true;
    }
    if (c == '"') {
      op.kind = operand_kind::string;
      return parse_string(op.text);
    }
    if (is_ident_start(c)) {
      const size_t start = pos_;
      const int reg = register_number(identifier());
      if (reg >= 0) {
        op.kind = operand_kind::reg;
        op.reg = reg;
        return true;
      }
      pos_ = start;
    }
    op.kind = operand_kind::value;
    return parse_expression(op.expr);
  }

  bool parse_expression(expression& expr) {
    skip_blanks();
    expr.where = here();
    bool negative = false;
    for (;;) {
      skip_blanks();
      term t;
      t.where = here();
      // One sign may precede a term and it flips the sign set by the operator before it. So "a -
      // -b" gives +b, while "--3" fails because a second sign is not a term.
      if (peek() == '+' || peek() == '-') {
        negative = negative != (peek() == '-');
        ++pos_;
        skip_blanks();
      }
      t.negative = negative;
      if (is_digit(peek())) {
        if (!parse_number(t.number)) return false;
      } else if (is_ident_start(peek())) {
        const location at = here();
        const std::string_view name = identifier();
        if (register_number(name) >= 0) return fail(at, "a register cannot be part of an expression");
        t.is_symbol = true;
        t.symbol = std::string(name);
      } else if (!more() || peek() == ';') {
        return fail(here(), "expected a number or a symbol");
      } else {
        // A comma or blank where a term belongs, as in "#,", gets the same message as an empty
        // expression; any other character is reported as unexpected.
        if (peek() == ',' || is_blank(peek())) return fail(here(), "expected a number or a symbol");
        return unexpected();
      }
      expr.terms.push_back(std::move(t));
      skip_blanks();
      if (peek() != '+' && peek() != '-') return true;
      negative = peek() == '-';
      ++pos_;
    }
  }

  bool parse_number(int64_t& value) {
    const location at = here();
    const size_t start = pos_;
    while (more() && is_ident_char(s_[pos_])) ++pos_;
    const std::string_view text = s_.substr(start, pos_ - start);
    const bool hex = text.size() > 1 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::string_view digits = hex ? text.substr(2) : text;
    const int base = hex ? 16 : 10;
    value = 0;
    if (digits.empty()) return fail(at, "invalid number " + quoted(text));
    for (const char c : digits) {
      const int d = hex_digit(c);
      if (d < 0 || d >= base) return fail(at, "invalid number " + quoted(text));
      value = value * base + d;
      if (value > MAX_NUMBER) return fail(at, "number " + quoted(text) + " is too large");
    }
    return true;
  }

  bool parse_string(std::string& out) {
    const location at = here();
    ++pos_;
    for (;;) {
      if (!more()) return fail(at, "unterminated string");
      const char c = s_[pos_++];
      if (c == '"') return true;
      if (c != '\\') {
        out.push_back(c);
        continue;
      }
      // here() already points past the escape's backslash, so subtracting one puts the error on
      // the backslash itself.
      const location escape_at{line_, here().column - 1};
      if (!more()) return fail(at, "unterminated string");
      const char e = s_[pos_++];
      switch (e) {
        case '\\': out.push_back('\\'); break;
        case '"': out.push_back('"'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case '0': out.push_back('\0'); break;
        case 'x': {
          const int high = hex_digit(peek());
          // The second digit is read only when the first is valid, and only inside the text.
          // Exactly two digits are consumed, so "\x4" followed by a quote fails.
          const int low = high < 0 ? -1 : hex_digit(pos_ + 1 < s_.size() ? s_[pos_ + 1] : '\0');
          if (low < 0) return fail(escape_at, "\\x needs two hexadecimal digits");
          out.push_back(static_cast<char>(high * 16 + low));
          pos_ += 2;
          break;
        }
        default:
          return fail(escape_at, "unknown escape sequence " + quoted(std::string("\\") + e));
      }
    }
  }

  std::string_view s_;
  size_t pos_ = 0;
  uint32_t line_;
  diagnostic& error_;
  size_t column_base_;
};

}  // namespace

// Returns empty for "-x", "x+1" or a number. The view points into terms, so it is valid only while
// this expression lives.
std::string_view expression::bare_symbol() const {
  if (terms.size() != 1 || !terms[0].is_symbol || terms[0].negative) return {};
  return terms[0].symbol;
}

std::optional<statement> parse_line(std::string_view text, uint32_t line_number, diagnostic& error) {
  return line_parser(text, line_number, error).parse();
}

bool is_raw_directive(std::string_view directive) {
  for (const std::string_view d : {".type", ".struct", ".union", ".enum", ".member", ".ends", ".param", ".local",
                                   ".static"}) {
    if (d == directive) return true;
  }
  return false;
}

std::optional<operand> parse_operand_text(std::string_view text, location at, diagnostic& error) {
  return line_parser(text, at.line, error, at.column).parse_single_operand();
}

int register_number(std::string_view name) {
  // Exactly two characters are needed, so "R8" and "R10" are not registers and may be used as
  // labels or symbols.
  if (name.size() != 2 || (name[0] != 'R' && name[0] != 'r') || name[1] < '0' || name[1] > '7') return -1;
  return name[1] - '0';
}

std::string quoted(std::string_view text) {
  constexpr size_t LIMIT = 40;
  std::string out = "'";
  for (size_t i = 0; i < text.size(); ++i) {
    // LIMIT counts input bytes, not output characters. A byte shown as \xNN counts as one; text
    // longer than 40 bytes keeps its first 40 and ends in "...".
    if (i == LIMIT) {
      out += "...";
      break;
    }
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7F) {
      out.push_back(static_cast<char>(c));
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  return out + "'";
}

}  // namespace m16as
