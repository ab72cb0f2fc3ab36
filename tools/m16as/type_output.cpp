/*
 * Turns the program's tags and routine scopes into COFF debug symbols through the builder.
 * add_tags first walks every tag to give it a symbol index, counting entries with tag_entries.
 * Only then does it emit each tag as a head, its members and a closing ".eos", so that describe
 * can store a tag's index even for a tag emitted later, such as a pointer to one's own struct.
 * add_scope emits ".bf", the scoped symbols and ".ef" for one routine, and uses scope_entries to
 * know the index behind ".ef" in advance. Both counting functions must match what is added
 * exactly, or every stored index is off.
 */
#include "tools/m16as/type_output.h"

#include <algorithm>
#include <vector>

namespace m16as {

namespace {

namespace coff = m16::coff;

// Every raw auxiliary entry built here starts as this many zero bytes, and fields are then written
// into it.
constexpr size_t AUX_BYTES = 16;

// Little-endian, keeping the low 16 bits: 0x1234 becomes 0x34 and then 0x12.
void put16(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
  bytes[at] = static_cast<uint8_t>(value);
  bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}

// Low half first, so 0x00012345 is written as 45 23 01 00.
void put32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
  put16(bytes, at, value & 0xFFFF);
  put16(bytes, at + 2, value >> 16);
}

// A bit field always has exactly one entry, which holds its width, even when its type has no tag
// and no array.
uint32_t member_aux_entries(const tag_member& m) { return m.bit_width != 0 ? 1 : type_output::aux_entries(m.type); }

// Symbols plus auxiliary entries that add_tags writes for one tag: struct point with two int
// members gives 4 + 2 = 6. Enumerators have no auxiliary entry.
uint32_t tag_entries(const program_tag& tag) {
  uint32_t n = 2 + 2;  // the tag and ".eos", each with an auxiliary entry
  for (const tag_member& m : tag.members) {
    n += 1 + (tag.kind == program_tag::kind_t::enum_tag ? 0 : member_aux_entries(m));
  }
  return n;
}

}  // namespace

type_output::type_output(const program& p, m16::coff_builder& b, std::function<int16_t(int64_t)> data_section)
    : p_(p), b_(b), data_section_(std::move(data_section)) {}

// One entry when the type names a tag, as "struct bits *" does, or has any array level; otherwise
// none.
uint32_t type_output::aux_entries(const c_type& t) {
  const bool array = std::any_of(t.levels.begin(), t.levels.end(),
                                 [](const coff::type_level& l) { return l.kind == coff::DERIVED_ARRAY; });
  return !t.tag.empty() || array ? 1 : 0;
}

// Mirrors add_scope: nothing for an empty scope, otherwise ".bf" and ".ef" with one entry each,
// plus every scoped symbol and its entries.
uint32_t type_output::scope_entries(const program_symbol& routine) {
  if (routine.scope.empty()) return 0;
  uint32_t n = 2 + 2;  // ".bf" and ".ef", each with an auxiliary entry
  for (const scoped_symbol& s : routine.scope) n += 1 + aux_entries(s.type);
  return n;
}

// Requires add_tags to have filled tag_index_ for any tagged type, because at() throws for a
// missing tag. The size is clamped to 0xFFFF. For [2][3], 2 and then 3 are written at two-byte
// steps.
void type_output::describe(const c_type& t, m16::coff_symbol_def& def) const {
  def.type = t.base;
  std::vector<uint32_t> kinds;
  for (const coff::type_level& l : t.levels) kinds.push_back(static_cast<uint32_t>(l.kind));
  def.derived_type = coff::join_derived(kinds);
  if (aux_entries(t) == 0) return;
  // The tag's index, the size and the dimensions, outermost first.
  std::vector<uint8_t> entry(AUX_BYTES, 0);
  if (!t.tag.empty()) put32(entry, coff::AUX_TAG_INDEX, tag_index_.at(t.tag));
  put16(entry, coff::AUX_SIZE, std::min<uint32_t>(t.size, 0xFFFF));
  size_t dimension = 0;
  for (const coff::type_level& l : t.levels) {
    if (l.kind == coff::DERIVED_ARRAY) put16(entry, coff::AUX_DIMENSIONS + 2 * dimension++, l.count);
  }
  def.aux.push_back(m16::coff_aux_def::raw(std::move(entry)));
}

void type_output::add_tags() {
  // First pass: indices are assigned before any tag symbol is added, so forward and self
  // references resolve.
  uint32_t next = b_.next_symbol_index();
  for (const program_tag& tag : p_.tags) {
    tag_index_[tag.name] = next;
    next += tag_entries(tag);
  }
  for (const program_tag& tag : p_.tags) {
    const uint32_t index = tag_index_.at(tag.name);
    const bool is_enum = tag.kind == program_tag::kind_t::enum_tag;
    const bool is_union = tag.kind == program_tag::kind_t::union_tag;

    m16::coff_symbol_def head;
    head.name = tag.name;
    head.section_number = coff::SECTION_DEBUG;
    head.type = is_enum ? coff::TYPE_ENUM : is_union ? coff::TYPE_UNION : coff::TYPE_STRUCT;
    head.storage_class = is_enum ? coff::CLASS_ENUM_TAG : is_union ? coff::CLASS_UNION_TAG : coff::CLASS_STRUCT_TAG;
    std::vector<uint8_t> entry(AUX_BYTES, 0);
    put16(entry, coff::AUX_SIZE, tag.size);
    // Points at the first symbol behind this tag's ".eos" and its entry.
    put32(entry, coff::AUX_END_INDEX, index + tag_entries(tag));
    head.aux.push_back(m16::coff_aux_def::raw(std::move(entry)));
    b_.add_symbol(std::move(head));

    for (const tag_member& m : tag.members) {
      m16::coff_symbol_def def;
      def.name = m.name;
      // A byte offset for members, a bit offset for bit fields, or the enumerator's value.
      def.value = static_cast<uint32_t>(m.value);
      def.section_number = coff::SECTION_ABSOLUTE;
      if (is_enum) {
        def.type = coff::TYPE_ENUM_MEMBER;
        def.storage_class = coff::CLASS_ENUM_MEMBER;
      } else {
        describe(m.type, def);
        def.storage_class = m.bit_width != 0 ? coff::CLASS_BIT_FIELD
                            : is_union       ? coff::CLASS_UNION_MEMBER
                                             : coff::CLASS_STRUCT_MEMBER;
        if (m.bit_width != 0) {
          // A bit field's value counts bits; its entry's size is its width.
          if (def.aux.empty()) def.aux.push_back(m16::coff_aux_def::raw(std::vector<uint8_t>(AUX_BYTES, 0)));
          put16(def.aux.front().bytes, coff::AUX_SIZE, m.bit_width);
        }
      }
      b_.add_symbol(std::move(def));
    }

    m16::coff_symbol_def eos;
    eos.name = ".eos";
    eos.value = tag.size;
    eos.section_number = coff::SECTION_ABSOLUTE;
    eos.storage_class = coff::CLASS_END_OF_STRUCT;
    std::vector<uint8_t> end(AUX_BYTES, 0);
    // The ".eos" entry points back to its tag's head.
    put32(end, coff::AUX_TAG_INDEX, index);
    put16(end, coff::AUX_SIZE, tag.size);
    eos.aux.push_back(m16::coff_aux_def::raw(std::move(end)));
    b_.add_symbol(std::move(eos));
  }
}

void type_output::add_scope(const program_symbol& routine, int16_t code_section) {
  if (routine.scope.empty()) return;
  // The index just behind ".ef"'s entry, computed before anything is added.
  const uint32_t behind = b_.next_symbol_index() + scope_entries(routine);
  // A line of 0 when no line is recorded at that address.
  const auto line_at = [&](int64_t address) -> uint32_t {
    const auto found = p_.lines.find(static_cast<uint32_t>(address));
    return found != p_.lines.end() ? found->second.line : 0;
  };
  const auto block = [&](const char* name, uint32_t value, uint32_t line, bool begin) {
    m16::coff_symbol_def def;
    def.name = name;
    def.value = value;
    def.section_number = code_section;
    def.storage_class = coff::CLASS_FUNCTION;
    std::vector<uint8_t> entry(AUX_BYTES, 0);
    put16(entry, coff::AUX_LINE, line);
    if (begin) put32(entry, coff::AUX_END_INDEX, behind);
    def.aux.push_back(m16::coff_aux_def::raw(std::move(entry)));
    b_.add_symbol(std::move(def));
  };
  const auto start = static_cast<uint32_t>(routine.value);
  // The routine's last word, whose line ".ef" reports. A routine of zero words uses its start.
  const uint32_t last = routine.function_words > 0 ? start + routine.function_words - 1 : start;
  block(".bf", start, line_at(start), true);
  for (const scoped_symbol& s : routine.scope) {
    m16::coff_symbol_def def;
    def.name = s.name;
    def.value = static_cast<uint32_t>(s.value);
    // Register places are absolute; data addresses get their section from the callback.
    def.section_number = s.in_register ? coff::SECTION_ABSOLUTE : data_section_(s.value);
    switch (s.role) {
      case scoped_symbol::role_t::parameter:
        def.storage_class = s.in_register ? coff::CLASS_REGISTER_PARAMETER : coff::CLASS_ARGUMENT;
        break;
      case scoped_symbol::role_t::local:
        def.storage_class = s.in_register ? coff::CLASS_REGISTER : coff::CLASS_AUTOMATIC;
        break;
      case scoped_symbol::role_t::static_local:
        def.storage_class = coff::CLASS_STATIC;
        break;
    }
    describe(s.type, def);
    b_.add_symbol(std::move(def));
  }
  // ".ef" sits at the address just past the routine's last word.
  block(".ef", start + routine.function_words, line_at(last), false);
}

}  // namespace m16as
