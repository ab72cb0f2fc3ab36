// Lays an assembled program out as a COFF object with the object library's
// builder: sections from runs of addresses, file symbols and line entries,
// section symbols, then the program's own symbols.
#include <optional>

#include "objlib/coff_format.h"
#include "tools/m16as/program.h"
#include "tools/m16as/type_output.h"

namespace m16as {

namespace {

namespace coff = m16::coff;

// Types of data symbols without .type: a byte, or an array of bytes.
constexpr uint32_t TYPE_NONE = coff::TYPE_NULL;
constexpr uint32_t TYPE_UNSIGNED_CHAR = coff::TYPE_UNSIGNED_CHAR;
constexpr int32_t DERIVED_ARRAY = coff::DERIVED_ARRAY;
constexpr uint8_t CLASS_LABEL = coff::CLASS_LABEL;

struct run {
  uint32_t start = 0;
  uint32_t end = 0;  ///< one past the last address
  int section = 0;
};

// Runs of consecutive keys of a map, those whose cell passes keep.
template <typename Map, typename Keep>
std::vector<run> runs_of(const Map& cells, Keep keep) {
  std::vector<run> runs;
  for (const auto& [address, cell] : cells) {
    if (!keep(cell)) continue;
    if (runs.empty() || runs.back().end != address) {
      runs.push_back({address, address + 1, 0});
    } else {
      runs.back().end = address + 1;
    }
  }
  return runs;
}

std::string section_name(const char* base, size_t index) {
  return index == 0 ? std::string(base) : base + std::to_string(index);
}

// The section holding an address: the run that contains it, else the run
// that ends right there (a label just behind its data).
std::optional<int> section_at(const std::vector<const std::vector<run>*>& lists, int64_t address) {
  for (const auto* list : lists) {
    for (const run& r : *list) {
      if (address >= r.start && address < r.end) return r.section;
    }
  }
  for (const auto* list : lists) {
    for (const run& r : *list) {
      if (address == r.end) return r.section;
    }
  }
  return std::nullopt;
}

void put32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

bool initialised(const data_cell& c) { return c.initialised; }
bool space(const data_cell& c) { return !c.initialised; }
bool any_word(uint16_t) { return true; }

}  // namespace

std::vector<std::pair<bool, uint32_t>> section_starts(const program& p) {
  std::vector<std::pair<bool, uint32_t>> starts;
  for (const run& r : runs_of(p.data, initialised)) starts.emplace_back(false, r.start);
  for (const run& r : runs_of(p.code, any_word)) starts.emplace_back(true, r.start);
  for (const run& r : runs_of(p.data, space)) starts.emplace_back(false, r.start);
  return starts;
}

m16::coff_builder build_object(const program& p, uint32_t time_stamp) {
  m16::coff_builder b;
  b.set_processor(p.processor);
  b.set_time_stamp(time_stamp);

  std::vector<run> data_runs = runs_of(p.data, initialised);
  std::vector<run> code_runs = runs_of(p.code, any_word);
  std::vector<run> bss_runs = runs_of(p.data, space);

  for (size_t i = 0; i < data_runs.size(); ++i) {
    run& r = data_runs[i];
    std::vector<uint8_t> bytes;
    for (uint32_t a = r.start; a < r.end; ++a) bytes.push_back(p.data.at(a).value);
    r.section = b.add_data_section(section_name(".data", i), r.start, std::move(bytes));
  }
  for (size_t i = 0; i < code_runs.size(); ++i) {
    run& r = code_runs[i];
    std::vector<uint16_t> words;
    for (uint32_t a = r.start; a < r.end; ++a) words.push_back(p.code.at(a));
    r.section = b.add_code_section(section_name(".text", i), r.start, words);
  }
  for (size_t i = 0; i < bss_runs.size(); ++i) {
    run& r = bss_runs[i];
    r.section = b.add_bss_section(section_name(".bss", i), r.start, r.end - r.start);
  }

  std::vector<uint32_t> file_symbols;
  for (const std::string& name : p.files) file_symbols.push_back(b.add_file_symbol(name));
  for (const auto& [address, ref] : p.lines) {
    const std::optional<int> section = section_at({&code_runs}, address);
    if (section) b.add_line(*section, file_symbols.at(ref.file), ref.line, address);
  }
  const int section_count = static_cast<int>(data_runs.size() + code_runs.size() + bss_runs.size());
  for (int s = 1; s <= section_count; ++s) b.add_section_symbol(s);
  type_output types(p, b, [&](int64_t address) {
    const std::optional<int> section = section_at({&data_runs, &bss_runs}, address);
    return section ? static_cast<int16_t>(*section) : coff::SECTION_ABSOLUTE;
  });
  types.add_tags();

  // Symbol-table indexes first: a routine's second auxiliary entry refers to
  // the next routine's symbol. A routine's scope follows its symbol.
  const auto aux_count = [](const program_symbol& s, bool has_next_function) -> uint32_t {
    if (s.function) return (has_next_function ? 2 : 1) + type_output::scope_entries(s);
    if (s.type) return type_output::aux_entries(*s.type);
    return s.kind == program_symbol::kind_t::data && s.data_size > 1 ? 1 : 0;
  };
  std::vector<uint32_t> index(p.symbols.size());
  std::vector<std::optional<uint32_t>> next_function(p.symbols.size());
  {
    std::optional<uint32_t> following;
    for (size_t i = p.symbols.size(); i-- > 0;) {
      next_function[i] = following;
      if (p.symbols[i].function) following = static_cast<uint32_t>(i);
    }
    uint32_t next = b.next_symbol_index();
    for (size_t i = 0; i < p.symbols.size(); ++i) {
      index[i] = next;
      next += 1 + aux_count(p.symbols[i], next_function[i].has_value());
    }
  }

  for (size_t i = 0; i < p.symbols.size(); ++i) {
    const program_symbol& s = p.symbols[i];
    m16::coff_symbol_def def;
    def.name = s.name;
    def.value = static_cast<uint32_t>(s.value);
    std::optional<int> section;
    switch (s.kind) {
      case program_symbol::kind_t::code:
        section = section_at({&code_runs}, s.value);
        def.storage_class = s.global ? coff::CLASS_EXTERNAL : s.function ? coff::CLASS_STATIC : CLASS_LABEL;
        break;
      case program_symbol::kind_t::data:
        section = section_at({&data_runs, &bss_runs}, s.value);
        def.storage_class = s.global ? coff::CLASS_EXTERNAL : coff::CLASS_STATIC;
        break;
      case program_symbol::kind_t::absolute:
        def.storage_class = coff::CLASS_EXTERNAL;
        break;
    }
    def.section_number = section ? static_cast<int16_t>(*section) : coff::SECTION_ABSOLUTE;
    if (s.function) {
      // The routine's size in bytes at offset 4, then a reference to the next
      // routine's symbol.
      def.derived_type = coff::DERIVED_FUNCTION;
      std::vector<uint8_t> entry(8, 0);
      put32(entry, 4, s.function_words * 2);
      def.aux.push_back(m16::coff_aux_def::raw(std::move(entry)));
      if (next_function[i]) def.aux.push_back(m16::coff_aux_def::reference(index[*next_function[i]], 0));
    } else if (s.type) {
      types.describe(*s.type, def);
    } else if (s.kind == program_symbol::kind_t::data) {
      switch (s.data_size) {
        case 0: def.type = TYPE_NONE; break;
        case 1: def.type = TYPE_UNSIGNED_CHAR; break;
        default: {
          // An array of bytes: its size at offset 6 and its one dimension at
          // offset 8, 16 bits each.
          def.type = TYPE_UNSIGNED_CHAR;
          def.derived_type = DERIVED_ARRAY;
          const uint16_t size = static_cast<uint16_t>(s.data_size > 0xFFFF ? 0xFFFF : s.data_size);
          std::vector<uint8_t> entry(10, 0);
          entry[6] = entry[8] = static_cast<uint8_t>(size);
          entry[7] = entry[9] = static_cast<uint8_t>(size >> 8);
          def.aux.push_back(m16::coff_aux_def::raw(std::move(entry)));
        }
      }
    }
    b.add_symbol(std::move(def));
    if (s.function && section) types.add_scope(s, static_cast<int16_t>(*section));
  }
  return b;
}

}  // namespace m16as
