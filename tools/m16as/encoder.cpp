/*
 * Builds a table of operand forms from the instruction set's encodings by reading each encoding's
 * print format as a list of slots. It then picks the first form of a statement's mnemonic whose
 * slot count and kinds fit the operands, and ORs each operand into that encoding's base word.
 * make_form throws logic_error whenever a format disagrees with its operand fields. forms() keeps
 * the table in a function-local static that is_mnemonic, forms_of and encode_instruction all
 * share. Operand errors come back through a diagnostic plus a false or empty result, and form_text
 * renders the accepted forms for those messages.
 */
#include "tools/m16as/encoder.h"

#include <cstdio>
#include <stdexcept>
#include <vector>

#include "objlib/instruction_set.h"

namespace m16as {

namespace {

// How one operand is written, read off the piece of the print format that
// shows it.
enum class syntax {
  reg,  ///< "%s" of a register field: R0..R7
  reg_number,  ///< "R%d": a register written by its number
  fixed_r0,  ///< "R0": the literal register R0, no field
  indirect,  ///< "[%s]"
  immediate,  ///< "#0x%x", "#0x%0.2X": #expression
  value,  ///< "%#x", "%d": expression
};

// One operand position of a form: how it is written and the encoding field that receives it; a
// fixed_r0 slot carries an empty field of kind none.
struct slot {
  syntax kind;
  m16::isa::field field;
};

// An encoding paired with its operand slots in printed order; row->value is the base word that
// operands are ORed into.
struct form {
  const m16::isa::encoding* row;
  std::string mnemonic;  ///< without the line end CRET's text carries
  std::vector<slot> slots;
};

// Blanks and tabs go from both ends, CR and LF only from the end, so a mnemonic carrying a line
// end compares equal to the typed name.
std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

// The format must be "%s", then optionally a tab and comma-separated pieces; each piece takes the
// next operand field in order, so "%s\t%s, #0x%x" would give a reg slot and then an immediate
// slot.
form make_form(const m16::isa::encoding& row) {
  form f{&row, std::string(trim(row.mnemonic)), {}};
  std::string_view format = row.format;
  if (format.substr(0, 2) != "%s") throw std::logic_error("an encoding's format does not start with the mnemonic");
  format.remove_prefix(2);
  if (format.empty()) return f;
  if (format.front() != '\t') throw std::logic_error("an encoding's operands do not follow a tab");
  format.remove_prefix(1);
  size_t next_field = 0;
  auto take_field = [&](m16::isa::operand kind) {
    // Running past MAX_OPERANDS or meeting a field of another kind means the format and the
    // operand list disagree.
    if (next_field == m16::isa::MAX_OPERANDS || row.operands[next_field].kind != kind) {
      throw std::logic_error("an encoding's format does not match its fields");
    }
    return row.operands[next_field++];
  };
  while (!format.empty()) {
    const size_t comma = format.find(',');
    const std::string_view piece = trim(format.substr(0, comma));
    // The last piece has no comma after it, so an empty view ends the loop.
    format = comma == std::string_view::npos ? std::string_view() : format.substr(comma + 1);
    using m16::isa::operand;
    if (piece == "%s") {
      f.slots.push_back({syntax::reg, take_field(operand::reg)});
    } else if (piece == "[%s]") {
      f.slots.push_back({syntax::indirect, take_field(operand::reg)});
    } else if (piece == "%#x" || piece == "%d") {
      f.slots.push_back({syntax::value, take_field(operand::num)});
    } else if (piece == "#0x%x" || piece == "#0x%0.2X") {
      f.slots.push_back({syntax::immediate, take_field(operand::num)});
    } else if (piece == "R%d") {
      f.slots.push_back({syntax::reg_number, take_field(operand::num)});
    } else if (piece == "R0") {
      // A literal R0 uses no field, so take_field is not called and next_field stays where it was.
      f.slots.push_back({syntax::fixed_r0, {operand::none, 0, 0}});
    } else {
      throw std::logic_error("an encoding's format has an operand the assembler cannot read");
    }
  }
  // Fields left over after the last piece must be none; when all MAX_OPERANDS are used there is
  // nothing left to check.
  if (next_field < m16::isa::MAX_OPERANDS && row.operands[next_field].kind != m16::isa::operand::none) {
    throw std::logic_error("an encoding has a field its format does not show");
  }
  return f;
}

const std::vector<form>& forms() {
  // Built on the first call, in the order of m16::isa::encodings, which is also the order in which
  // forms are tried.
  static const std::vector<form> all = [] {
    std::vector<form> list;
    for (const m16::isa::encoding& row : m16::isa::encodings) list.push_back(make_form(row));
    return list;
  }();
  return all;
}

// A 12-bit immediate is treated as a code address (JMP, CALL); other immediates are literals.
bool is_code_address(const slot& s) { return s.kind == syntax::immediate && s.field.width == 12; }

// JMP and CALL take their code address with or without the '#' the
// disassembler prints.
bool fits(const slot& s, operand_kind k) {
  switch (s.kind) {
    case syntax::reg:
    case syntax::reg_number:
    case syntax::fixed_r0:
      return k == operand_kind::reg;
    case syntax::indirect:
      return k == operand_kind::indirect;
    case syntax::immediate:
      // A code address also accepts a bare value, so "JMP 0x10" and "JMP #0x10" choose the same
      // form.
      return k == operand_kind::immediate || (is_code_address(s) && k == operand_kind::value);
    case syntax::value:
      return k == operand_kind::value;
  }
  return false;
}

// How a form shows an operand: Rn and Rm for registers, f a data address, b
// a bit number, #k a literal, #a a code address.
std::string slot_text(const slot& s, bool second_register) {
  // After the first register, later register slots print as Rm, as in "MOV Rn, Rm" or "LD Rn,
  // [Rm]".
  const char* reg = second_register ? "Rm" : "Rn";
  switch (s.kind) {
    case syntax::reg:
    case syntax::reg_number:
      return reg;
    case syntax::fixed_r0:
      return "R0";
    case syntax::indirect:
      return std::string("[") + reg + "]";
    case syntax::immediate:
      return is_code_address(s) ? "#a" : "#k";
    case syntax::value:
      return s.field.width == 8 ? "f" : "b";
  }
  return "?";
}

std::string form_text(const form& f) {
  std::string text = f.mnemonic;
  bool had_register = false;
  for (size_t i = 0; i < f.slots.size(); ++i) {
    text += i == 0 ? " " : ", ";
    text += slot_text(f.slots[i], had_register);
    // reg_number and fixed_r0 are tested by syntax because their fields are of kind num and none,
    // not reg.
    had_register = had_register || f.slots[i].field.kind == m16::isa::operand::reg ||
                   f.slots[i].kind == syntax::reg_number || f.slots[i].kind == syntax::fixed_r0;
  }
  return text;
}

// Records the diagnostic and returns false, so callers can write "return fail(...)".
bool fail(diagnostic& error, location where, std::string message) {
  error = {where, std::move(message)};
  return false;
}

// Puts one operand into the word, checking it against its field.
bool place(const form& f, const slot& s, const operand& op, const evaluator& eval, uint32_t& word, diagnostic& error) {
  // The value is masked to the field width before shifting, so -1 in an 8-bit field goes in as
  // 0xFF and never spills into a neighbouring field.
  const auto put = [&](int64_t v) { word |= (static_cast<uint32_t>(v) & ((1u << s.field.width) - 1u)) << s.field.shift; };
  switch (s.kind) {
    case syntax::fixed_r0:
      if (op.reg != 0) return fail(error, op.where, form_text(f) + " takes R0 only");
      return true;
    case syntax::reg:
    case syntax::reg_number:
    case syntax::indirect:
      // The register number must fit the field: a 2-bit field takes R0 to R3, so R4 is refused
      // with the form's text.
      if (op.reg >= (1 << s.field.width)) {
        return fail(error, op.where,
                    "R" + std::to_string(op.reg) + " cannot be used here: " + form_text(f) + " takes R0 to R" +
                        std::to_string((1 << s.field.width) - 1));
      }
      put(op.reg);
      return true;
    case syntax::immediate:
    case syntax::value:
      break;
  }
  // Only immediates and values reach this point; a failed evaluation has already filled in error.
  const std::optional<int64_t> v = eval(op.expr, error);
  if (!v) return false;
  int64_t low = 0;
  // The default range is the field's unsigned range, for example 0 to 7 for a 3-bit bit number.
  int64_t high = (int64_t{1} << s.field.width) - 1;
  const char* what = "bit number";
  if (is_code_address(s)) {
    high = 0x7FFF;  // the widest program counter; JMP and CALL keep the low 12 bits, MOVP gives the page
    what = "code address";
  } else if (s.kind == syntax::immediate) {
    if (s.field.width == 8) low = -128;  // a negative literal is its two's complement
    what = "literal";
  } else if (s.field.width == 8) {
    what = "data address";
  }
  // Example: "CLR 0x100" against an 8-bit data address reports "data address 0x100 is out of range
  // (0 to 0xff)" at the expression.
  if (*v < low || *v > high) {
    return fail(error, op.expr.where,
                std::string(what) + " " + hex_text(*v) + " is out of range (" + hex_text(low) + " to " +
                    hex_text(high) + ")");
  }
  put(*v);
  return true;
}

}  // namespace

// Exact match against the trimmed mnemonics, so the name must already be in upper case.
bool is_mnemonic(std::string_view name) {
  for (const form& f : forms()) {
    if (f.mnemonic == name) return true;
  }
  return false;
}

// Joins the forms in table order with " | "; the result is empty for an unknown mnemonic.
std::string forms_of(std::string_view mnemonic) {
  std::string text;
  for (const form& f : forms()) {
    if (f.mnemonic != mnemonic) continue;
    if (!text.empty()) text += " | ";
    text += form_text(f);
  }
  return text;
}

std::optional<uint16_t> encode_instruction(const statement& st, const evaluator& eval, diagnostic& error) {
  const form* chosen = nullptr;
  bool known = false;
  // The first fitting form in table order wins; a mnemonic is still known when none of its forms
  // fit.
  for (const form& f : forms()) {
    if (f.mnemonic != st.name) continue;
    known = true;
    if (f.slots.size() != st.operands.size()) continue;
    bool all = true;
    for (size_t i = 0; i < f.slots.size() && all; ++i) all = fits(f.slots[i], st.operands[i].kind);
    if (all) {
      chosen = &f;
      break;
    }
  }
  if (!known) {
    fail(error, st.name_at, "unknown instruction " + quoted(st.name));
    return std::nullopt;
  }
  if (chosen == nullptr) {
    // Points at the first operand, or at the name when there are none.
    const location where = st.operands.empty() ? st.name_at : st.operands.front().where;
    fail(error, where, "these operands fit no form of " + st.name + " (" + forms_of(st.name) + ")");
    return std::nullopt;
  }
  uint32_t word = chosen->row->value;
  for (size_t i = 0; i < chosen->slots.size(); ++i) {
    // Stops at the first operand that fails, so error holds only that one.
    if (!place(*chosen, chosen->slots[i], st.operands[i], eval, word, error)) return std::nullopt;
  }
  return static_cast<uint16_t>(word);
}

std::string hex_text(int64_t value) {
  char text[32];
  // Negation is done in unsigned arithmetic so INT64_MIN does not overflow; -3 prints as "-0x3",
  // and 0 as "0" because %#x adds no prefix to zero.
  const uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  std::snprintf(text, sizeof text, "%s%#llx", value < 0 ? "-" : "", static_cast<unsigned long long>(magnitude));
  return text;
}

}  // namespace m16as
