// The symbol-table entries of a program's C types: its tags (the tag, its
// members, ".eos"), the type fields and auxiliary entry of typed data labels,
// and a routine's scope (".bf", its parameters, locals and statics, ".ef").
// build_object places the tags before the program's own symbols and each
// routine's scope right behind the routine's symbol.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "objlib/coff_writer.h"
#include "tools/m16as/program.h"

namespace m16as {

class type_output {
 public:
  /// data_section: the section number that holds a data address (or
  /// m16::coff::SECTION_ABSOLUTE for none).
  type_output(const program& p, m16::coff_builder& b, std::function<int16_t(int64_t)> data_section);

  /// Adds every tag with its members and ".eos" at the builder's next index.
  void add_tags();
  /// Auxiliary entries the symbol of a data label of this type needs.
  static uint32_t aux_entries(const c_type& t);
  /// Symbol-table entries (auxiliary ones included) of a routine's scope
  /// behind its symbol: 0 for a routine without one.
  static uint32_t scope_entries(const program_symbol& routine);
  /// The type fields and auxiliary entry of a symbol of this type.
  void describe(const c_type& t, m16::coff_symbol_def& def) const;
  /// Adds ".bf", the routine's scoped symbols and ".ef"; code_section is the
  /// routine's section.
  void add_scope(const program_symbol& routine, int16_t code_section);

 private:
  const program& p_;
  m16::coff_builder& b_;
  std::function<int16_t(int64_t)> data_section_;
  std::map<std::string, uint32_t> tag_index_;
};

}  // namespace m16as
