#include "server/debuginfo/loader.h"

#include <memory>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "objlib/coff_format.h"
#include "objlib/disassembler.h"
#include "server/debuginfo/debug_tables.h"
#include "server/debuginfo/equate_files.h"

namespace icdserver {

namespace {

using m16::coff::AUX_FILE;
using m16::coff::SECTION_BSS;
using m16::coff::SECTION_CODE;
using m16::coff::SECTION_DATA;
using m16::coff::SECTION_PROGRAM_DATA;

// Objects are never released: line and variable records point into their texts.
std::vector<std::unique_ptr<m16::coff_object>>& loaded_objects() {
  static std::vector<std::unique_ptr<m16::coff_object>> objects;
  return objects;
}

// Object symbols become variables when they belong to a data or bss section;
// the first symbol of a name wins.
void add_data_symbols(const m16::coff_object& object) {
  // A set of the names already in the list stands in for a walk of the list
  // per symbol, which would be quadratic in the number of symbols.
  std::unordered_set<std::string_view> known;
  for (const variable_record* r = variable_list; r != nullptr; r = r->next) {
    if (r->name != nullptr) known.insert(r->name);
  }
  for (const m16::coff_symbol* s = object.first_symbol; s != nullptr; s = s->next) {
    if (s->section == nullptr || s->name == nullptr || (s->section->flags & (SECTION_DATA | SECTION_BSS)) == 0) {
      continue;
    }
    if (known.insert(s->name).second) {
      add_variable(make_variable_record(s->name, nullptr, static_cast<int32_t>(s->value)));
    }
  }
}

// Sections and their line entries come in ascending address order, so an
// entry normally goes at the end of its map: a hinted insertion saves the
// search from the root.
template <typename Map>
void enter(Map& map, typename Map::key_type key, typename Map::mapped_type value) {
  if (map.empty() || map.rbegin()->first < key) {
    map.emplace_hint(map.end(), key, value);
  } else {
    map.insert_or_assign(key, value);
  }
}

}  // namespace

const char* source_file_name(const m16::coff_symbol* symbol) {
  if (symbol == nullptr) return "";
  for (const m16::coff_aux* aux = symbol->aux; aux != nullptr; aux = aux->next) {
    if (aux->kind == AUX_FILE && aux->file != nullptr) return aux->file;
  }
  return "";
}

int fill_line_table(const m16::processor_class* cls, const m16::coff_linenum* first) {
  // Runs of entries share their source-file symbol; look its name up once a run.
  const m16::coff_symbol* symbol = nullptr;
  const char* file = "";
  for (const m16::coff_linenum* entry = first; entry != nullptr; entry = entry->next) {
    if (entry->symbol != symbol || entry == first) {
      symbol = entry->symbol;
      file = path_base_name(source_file_name(symbol));
    }
    enter(line_table, m16::word_address(cls, entry->address), make_line_record(file, entry->line));
  }
  return 0;
}

int fill_code_words(const m16::processor_class* cls, const m16::coff_section& section) {
  if (!section.image) return 0;
  const m16::memory_image& image = *section.image;
  uint32_t address = section.address;
  if ((section.flags & SECTION_CODE) != 0 && cls->find_instruction != nullptr) {
    char text[512];
    uint16_t word = 0;
    while (cls->read_word(image, address, &word)) {
      // Only the instruction's length is used; every morvak16 instruction is
      // one word, and a length below one would never advance.
      const int words = m16::disassemble(image, address, cls, text, sizeof text);
      enter(code_word_table, m16::word_address(cls, address), word);
      address += 2u * static_cast<uint32_t>(words > 0 ? words : 1);
    }
  } else if ((section.flags & SECTION_PROGRAM_DATA) != 0) {
    uint16_t word = 0;
    while (cls->read_word(image, address, &word)) {
      enter(code_word_table, m16::word_address(cls, address), word);
      address += 2;
    }
  } else {
    uint8_t byte = 0;
    while (image.read_byte(address, &byte)) {
      enter(code_word_table, static_cast<int32_t>(address), uint32_t{byte});
      address += 1;
    }
  }
  return 0;
}

int load_debug_info(const char* object_path) {
  line_table.clear();
  code_word_table.clear();
  const m16::coff_object& object = *loaded_objects().emplace_back(m16::read_object_file(object_path));
  for (const m16::coff_section* section = object.first_section; section != nullptr; section = section->next) {
    if (section->size != 0 && section->raw_data_position != 0) {
      fill_code_words(object.cls, *section);
    }
    if (section->first_line != nullptr) {
      fill_line_table(object.cls, section->first_line);
    }
  }
  add_data_symbols(object);
  load_equate_files();
  return 0;
}

}  // namespace icdserver
