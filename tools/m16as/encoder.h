// Turns an instruction statement into its program word, using the encodings
// the disassembler prints from (objlib/instruction_set.h): each encoding's
// print format gives the operand syntax it accepts.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "tools/m16as/parser.h"

namespace m16as {

/// Gives an expression's value, or nothing after recording why not.
using evaluator = std::function<std::optional<int64_t>(const expression&, diagnostic&)>;

/// Whether name (upper case) is the mnemonic of some instruction.
bool is_mnemonic(std::string_view name);

/// The word of an instruction statement. The operands choose among the
/// mnemonic's forms; bits that the disassembler ignores are written as 0.
/// Nothing, with the error set, when no form takes the operands or a value is
/// out of its field's range.
std::optional<uint16_t> encode_instruction(const statement& st, const evaluator& eval, diagnostic& error);

/// The accepted forms of a mnemonic, "ADD Rn, f | ADD f, Rn | ...".
std::string forms_of(std::string_view mnemonic);

/// "0x1f", "-0x3", "0": how messages show values.
std::string hex_text(int64_t value);

}  // namespace m16as
