// m16as: assembles morvak16 source text (the disassembler's syntax plus
// labels, expressions and directives) into a COFF object. docs/m16as.md
// describes the language.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "objlib/coff_writer.h"
#include "tools/m16as/parser.h"

namespace m16as {

/// Errors past this many stop the assembly.
constexpr size_t MAX_ERRORS = 100;

struct assembly {
  /// Sorted by line; empty when the source assembled.
  std::vector<diagnostic> errors;
  /// The object, present exactly when there are no errors.
  std::optional<m16::coff_builder> object;
};

/// Assembles a whole source text; time_stamp goes into the object's header.
assembly assemble(std::string_view text, uint32_t time_stamp);

/// "FILE:LINE:COL: error: text".
std::string format_diagnostic(std::string_view file, const diagnostic& d);

}  // namespace m16as
