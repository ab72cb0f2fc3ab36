/*
 * Turns an expression text into an ExprNode tree by recursive descent. assignment calls
 * conditional, which calls binary; binary climbs precedence over kBinary down to unary, postfix
 * and primary, where numbers and character constants are read. All steps share one cursor, pos_,
 * and peek skips blanks before each look. They also share one nesting counter, depth_, which Nest
 * raises inside the recursive steps, so deep input throws EvalError rather than overflowing the
 * stack. Every fault throws EvalError, and parseAll rejects text left after a whole expression.
 */
#include "client/expression.h"

#include <array>
#include <cstdlib>

#include "client/value.h"

namespace icdclient {

namespace {

// Character classes by plain ASCII comparison, so the result does not depend on a locale.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isIdentStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool isIdentChar(char c) { return isIdentStart(c) || isDigit(c); }

// 99 exceeds every base, so a caller's d >= base or < 16 test rejects any non-digit.
int digitValue(char c) {
  if (isDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 99;
}

// Binary operators by precedence, the tightest last.
struct BinaryOperator {
  std::string_view text;
  int precedence;
};
// "@" at 9 binds looser than + and * but tighter than shifts and comparisons, so "a+1@2" groups as
// (a+1)@2.
constexpr std::array<BinaryOperator, 19> kBinary = {{
    {"||", 1}, {"&&", 2}, {"|", 3},  {"^", 4},  {"&", 5},  {"==", 6}, {"!=", 6}, {"<=", 7}, {">=", 7}, {"<<", 8},
    {">>", 8}, {"<", 7},  {">", 7},  {"@", 9},  {"+", 10}, {"-", 10}, {"*", 11}, {"/", 11}, {"%", 11},
}};

class Parser {
 public:
  explicit Parser(std::string_view text) : s_(text) {}

  // Any non-blank character left after the expression is a syntax error, so "1 2" fails at "2".
  std::unique_ptr<ExprNode> parseAll() {
    auto node = assignment();
    if (peek() != '\0') fail();
    return node;
  }

 private:
  // Counts the nesting of recursive steps, so that "((((...))))" or
  // "------x" cannot exhaust the stack.
  struct Nest {
    // The depth is checked on entry, and the destructor restores it whether the step returns or
    // throws.
    explicit Nest(Parser& p) : p_(p) {
      if (++p_.depth_ > kMaxExpressionDepth) throw EvalError("the expression is nested too deeply");
    }
    ~Nest() { --p_.depth_; }
    Parser& p_;
  };

  // Leaves pos_ on the next non-blank character and returns '\0' at the end of the text.
  char peek() {
    while (pos_ < s_.size() && isBlank(s_[pos_])) ++pos_;
    return pos_ < s_.size() ? s_[pos_] : '\0';
  }
  // Looks without consuming; substr clamps at the end, so a shorter rest just fails to match.
  bool at(std::string_view text) {
    peek();
    return s_.substr(pos_, text.size()) == text;
  }
  bool take(std::string_view text) {
    if (!at(text)) return false;
    pos_ += text.size();
    return true;
  }
  // Shows at most 20 characters from the fault, with non-printable bytes as '?', so the message
  // stays short and readable.
  [[noreturn]] void fail() {
    if (peek() == '\0') throw EvalError("unexpected end of the expression");
    std::string shown;
    for (size_t i = pos_; i < s_.size() && shown.size() < 20; ++i) {
      const char c = s_[i];
      shown += c >= 0x20 && c < 0x7F ? c : '?';
    }
    throw EvalError("syntax error at \"" + shown + "\"");
  }
  void expect(std::string_view text) {
    if (!take(text)) {
      if (peek() == '\0') throw EvalError("expected \"" + std::string(text) + "\" at the end of the expression");
      fail();
    }
  }
  std::unique_ptr<ExprNode> node(ExprNode::Kind kind, size_t position) {
    auto n = std::make_unique<ExprNode>();
    n->kind = kind;
    n->position = position;
    return n;
  }
  std::string identifier() {
    const size_t start = pos_;
    while (pos_ < s_.size() && isIdentChar(s_[pos_])) ++pos_;
    return std::string(s_.substr(start, pos_ - start));
  }
  m16::coff::type_name typeName() {
    m16::coff::type_name t;
    std::string error;
    if (!m16::coff::parse_type_name(s_, pos_, t, error)) throw EvalError(error);
    return t;
  }

  // The right side recurses into assignment, so "a = b = c" builds a = (b = c).
  std::unique_ptr<ExprNode> assignment() {
    Nest nest(*this);
    peek();
    const size_t start = pos_;
    auto left = conditional();
    if (at("=") && !at("==")) {
      ++pos_;
      auto n = node(ExprNode::Kind::Assign, start);
      n->a = std::move(left);
      n->b = assignment();
      return n;
    }
    return left;
  }

  // As in C, the middle part is a full assignment and the else part recurses into conditional, so
  // "a?b:c?d:e" nests to the right.
  std::unique_ptr<ExprNode> conditional() {
    peek();
    const size_t start = pos_;
    auto condition = binary(1);
    if (!take("?")) return condition;
    auto n = node(ExprNode::Kind::Conditional, start);
    n->a = std::move(condition);
    n->b = assignment();
    expect(":");
    Nest nest(*this);
    n->c = conditional();
    return n;
  }

  // The binary operator at pos with at least this precedence, if any.
  const BinaryOperator* binaryOperator(int minimum) {
    peek();
    const BinaryOperator* best = nullptr;
    for (const BinaryOperator& op : kBinary) {
      if (s_.substr(pos_, op.text.size()) == op.text && (best == nullptr || op.text.size() > best->text.size())) {
        best = &op;
      }
    }
    // The longest match: "&&" is no "&", "<=" no "<"; a lone "=" is no binary operator.
    if (best == nullptr || best->precedence < minimum) return nullptr;
    return best;
  }

  // The right operand is parsed with precedence + 1, so equal levels associate left. For "1-2-3",
  // binary(1) reads 1, sees "-" (10) and parses 2 with minimum 11, which stops at the second "-".
  // It builds (1-2), then loops to build ((1-2)-3).
  std::unique_ptr<ExprNode> binary(int minimum) {
    peek();
    const size_t start = pos_;
    auto left = unary();
    for (;;) {
      const BinaryOperator* op = binaryOperator(minimum);
      if (op == nullptr) return left;
      pos_ += op->text.size();
      auto n = node(ExprNode::Kind::Binary, start);
      n->text = std::string(op->text);
      n->a = std::move(left);
      Nest nest(*this);
      n->b = binary(op->precedence + 1);
      left = std::move(n);
    }
  }

  std::unique_ptr<ExprNode> unary() {
    Nest nest(*this);
    const char c = peek();
    const size_t start = pos_;
    // "&&" in operand position is excluded, so "&&x" is a syntax error rather than &(&x).
    if ((c == '-' || c == '+' || c == '!' || c == '~' || c == '*' || c == '&') && !at("&&")) {
      ++pos_;
      auto n = node(ExprNode::Kind::Unary, start);
      n->text = std::string(1, c);
      n->a = unary();
      return n;
    }
    // "sizeof" counts as the keyword only when no identifier character follows, so "sizeofx" is a
    // name.
    if (at("sizeof") && (pos_ + 6 >= s_.size() || !isIdentChar(s_[pos_ + 6]))) {
      pos_ += 6;
      // Only a type after the parenthesis makes SizeofType; "sizeof (x)" becomes SizeofValue with
      // the parentheses read by primary.
      if (peek() == '(' && m16::coff::starts_type_name(s_, pos_ + 1)) {
        ++pos_;
        auto n = node(ExprNode::Kind::SizeofType, start);
        n->typeName = typeName();
        expect(")");
        return n;
      }
      auto n = node(ExprNode::Kind::SizeofValue, start);
      n->a = unary();
      return n;
    }
    // Without a type name after it, "(" is grouping and primary reads it.
    if (c == '(' && m16::coff::starts_type_name(s_, pos_ + 1)) {
      ++pos_;
      auto n = node(ExprNode::Kind::Cast, start);
      n->typeName = typeName();
      expect(")");
      n->a = unary();
      return n;
    }
    if (c == '{') {
      ++pos_;
      auto n = node(ExprNode::Kind::BraceCast, start);
      n->typeName = typeName();
      expect("}");
      n->a = unary();
      return n;
    }
    return postfix();
  }

  std::unique_ptr<ExprNode> postfix() {
    peek();
    const size_t start = pos_;
    auto value = primary();
    for (;;) {
      if (take("[")) {
        auto n = node(ExprNode::Kind::Index, start);
        n->a = std::move(value);
        n->b = assignment();
        expect("]");
        value = std::move(n);
      } else if (at("->") || (at(".") && !(pos_ + 1 < s_.size() && isDigit(s_[pos_ + 1])))) {
        const bool arrow = take("->");
        if (!arrow) ++pos_;
        auto n = node(arrow ? ExprNode::Kind::Arrow : ExprNode::Kind::Member, start);
        // At the end of the text this gives a message naming the operator; otherwise it is a
        // syntax error there.
        if (!isIdentStart(peek())) {
          if (peek() == '\0') {
            throw EvalError("expected a member's name after \"" + std::string(arrow ? "->" : ".") + "\"");
          }
          fail();
        }
        n->text = identifier();
        n->a = std::move(value);
        value = std::move(n);
      } else {
        return value;
      }
    }
  }

  std::unique_ptr<ExprNode> primary() {
    const char c = peek();
    const size_t start = pos_;
    if (isDigit(c) || (c == '.' && pos_ + 1 < s_.size() && isDigit(s_[pos_ + 1]))) return number();
    if (c == '\'') return character();
    if (isIdentStart(c)) {
      auto n = node(ExprNode::Kind::Name, start);
      n->text = identifier();
      // "::" is joined only directly after the name and before an identifier start, so "f :: x"
      // and "f::" are not joined.
      if (s_.substr(pos_, 2) == "::" && pos_ + 2 < s_.size() && isIdentStart(s_[pos_ + 2])) {
        pos_ += 2;
        n->text += "::" + identifier();
      }
      return n;
    }
    if (c == '$') {
      ++pos_;
      auto n = node(ExprNode::Kind::Dollar, start);
      while (pos_ < s_.size() && (isIdentChar(s_[pos_]) || s_[pos_] == '$')) n->text += s_[pos_++];
      return n;
    }
    if (c == '(') {
      ++pos_;
      // A parenthesized part restarts at assignment, so "(a = b)" is accepted inside a larger
      // expression.
      auto inner = assignment();
      expect(")");
      return inner;
    }
    fail();
  }

  std::unique_ptr<ExprNode> number() {
    const size_t start = pos_;
    size_t end = pos_;
    // Takes identifier characters and dots greedily, plus a sign after e or E unless the text
    // begins with 0x. So "1e+5" is one token, while in "0x1e+5" the "+" ends the number.
    while (end < s_.size() && (isIdentChar(s_[end]) || s_[end] == '.' ||
                               ((s_[end] == '+' || s_[end] == '-') && (s_[end - 1] == 'e' || s_[end - 1] == 'E') &&
                                !(s_[start] == '0' && start + 1 < s_.size() && (s_[start + 1] | 0x20) == 'x')))) {
      ++end;
    }
    const std::string text(s_.substr(start, end - start));
    pos_ = end;
    const auto invalid = [&]() { return EvalError("invalid number \"" + text + "\""); };
    const bool hex = text.size() > 1 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const bool binaryDigits = text.size() > 1 && text[0] == '0' && (text[1] == 'b' || text[1] == 'B');
    // Any '.', 'e' or 'E' outside hex makes a float; strtod must use the whole text, so "1.5x" is
    // invalid.
    if (!hex && text.find_first_of(".eE") != std::string::npos) {
      char* stop = nullptr;
      auto n = node(ExprNode::Kind::Float, start);
      n->real = std::strtod(text.c_str(), &stop);
      if (stop == nullptr || *stop != '\0') throw invalid();
      return n;
    }
    size_t digitsEnd = text.size();
    // Trailing u and l letters are the suffix. More than two letters, or a doubled letter like
    // "ll" or "uu", is rejected, so "10ull" is invalid.
    while (digitsEnd > 0 && (text[digitsEnd - 1] == 'u' || text[digitsEnd - 1] == 'U' || text[digitsEnd - 1] == 'l' ||
                             text[digitsEnd - 1] == 'L')) {
      --digitsEnd;
    }
    std::string suffix;
    for (size_t i = digitsEnd; i < text.size(); ++i) suffix += static_cast<char>(text[i] | 0x20);
    if (suffix.size() > 2 || (suffix.size() == 2 && suffix[0] == suffix[1])) throw invalid();
    // A leading 0 followed by more digits means octal, so "010" is 8, "0" alone is decimal and
    // "09" fails on 9 >= 8. A prefix with no digits after it, like "0x" or "0xu", is invalid.
    const int base = hex ? 16 : binaryDigits ? 2 : text[0] == '0' && digitsEnd > 1 ? 8 : 10;
    const size_t first = hex || binaryDigits ? 2 : 0;
    if (first >= digitsEnd) throw invalid();
    uint64_t value = 0;
    for (size_t i = first; i < digitsEnd; ++i) {
      const int d = digitValue(text[i]);
      if (d >= base) throw invalid();
      // Checked before multiplying, so value * base + d never wraps. 18446744073709551615 passes;
      // at ...616 the last step has 1844674407370955161 > 1844674407370955160 and throws.
      if (value > (UINT64_MAX - static_cast<uint64_t>(d)) / static_cast<uint64_t>(base)) {
        throw EvalError("number \"" + text + "\" is too large");
      }
      value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
    }
    auto n = node(ExprNode::Kind::Integer, start);
    n->integer = value;
    // "lu" and "ul" end up alike, and non-decimal numbers gain "x", so "0x10LU" has text "ulx".
    n->text = suffix == "lu" ? "ul" : suffix;
    if (base != 10) n->text += "x";  // hex, octal and binary numbers may be unsigned int
    return n;
  }

  // '' is rejected. \x takes at most two hex digits, and octal escapes take up to three digits
  // capped at 0xFF, so '\101' is 65 and '\400' (256) fails. Other escape letters are rejected, and
  // a byte above 0x7F keeps its unsigned value. The closing quote must follow at once, so 'ab'
  // fails.
  std::unique_ptr<ExprNode> character() {
    const size_t start = pos_++;
    const auto bad = [&]() { return EvalError("invalid character constant"); };
    if (pos_ >= s_.size() || s_[pos_] == '\'') throw bad();
    uint32_t code = static_cast<unsigned char>(s_[pos_++]);
    if (code == '\\') {
      if (pos_ >= s_.size()) throw bad();
      const char e = s_[pos_++];
      switch (e) {
        case 'n': code = '\n'; break;
        case 't': code = '\t'; break;
        case 'r': code = '\r'; break;
        case 'a': code = '\a'; break;
        case 'b': code = '\b'; break;
        case 'f': code = '\f'; break;
        case 'v': code = '\v'; break;
        case 'e': code = 0x1B; break;
        case '\\': case '\'': case '"': case '?': code = static_cast<unsigned char>(e); break;
        case 'x': {
          code = 0;
          int digits = 0;
          while (pos_ < s_.size() && digitValue(s_[pos_]) < 16 && digits < 2) {
            code = code * 16 + static_cast<uint32_t>(digitValue(s_[pos_++]));
            ++digits;
          }
          if (digits == 0) throw bad();
          break;
        }
        default: {
          if (e < '0' || e > '7') throw bad();
          code = static_cast<uint32_t>(e - '0');
          for (int digits = 1; digits < 3 && pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '7'; ++digits) {
            code = code * 8 + static_cast<uint32_t>(s_[pos_++] - '0');
          }
          if (code > 0xFF) throw bad();
        }
      }
    }
    if (pos_ >= s_.size() || s_[pos_] != '\'') throw bad();
    ++pos_;
    auto n = node(ExprNode::Kind::Character, start);
    n->integer = code;
    return n;
  }

  // A view into the caller's text, which must outlive the Parser; parseExpression uses it within
  // one call.
  std::string_view s_;
  size_t pos_ = 0;
  int depth_ = 0;
};

}  // namespace

// A fresh Parser per call, so no cursor or depth carries over between expressions.
std::unique_ptr<ExprNode> parseExpression(std::string_view text) { return Parser(text).parseAll(); }

}  // namespace icdclient
