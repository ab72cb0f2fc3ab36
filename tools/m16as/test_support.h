// Helpers for the assembler's tests: assemble a text and look at the result.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "objlib/coff_format.h"
#include "tools/m16as/assembler.h"

namespace m16as::testing {

/// The program words of an assembled object, by word address.
inline std::map<uint32_t, uint16_t> code_words(const m16::coff_builder& object) {
  std::map<uint32_t, uint16_t> words;
  for (const m16::coff_section_def& s : object.sections()) {
    if ((s.flags & m16::coff::SECTION_CODE) == 0) continue;
    for (size_t i = 0; i + 1 < s.data.size(); i += 2) {
      words[s.address + static_cast<uint32_t>(i / 2)] = static_cast<uint16_t>(s.data[i] | s.data[i + 1] << 8);
    }
  }
  return words;
}

/// All errors of an assembly as "LINE:COL: text" lines.
inline std::string error_text(const assembly& result) {
  std::string text;
  for (const diagnostic& d : result.errors) {
    text += std::to_string(d.where.line) + ":" + std::to_string(d.where.column) + ": " + d.message + "\n";
  }
  return text;
}

/// Assembles a text that must assemble; fails the test otherwise.
inline m16::coff_builder assemble_ok(std::string_view text) {
  assembly result = assemble(text, 0);
  EXPECT_TRUE(result.errors.empty()) << error_text(result);
  return result.object ? std::move(*result.object) : m16::coff_builder();
}

}  // namespace m16as::testing
