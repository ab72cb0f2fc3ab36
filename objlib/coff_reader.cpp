#include "objlib/coff_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>
#include <unordered_map>

#include "objlib/byte_view.h"
#include "objlib/coff_format.h"
#include "objlib/messages.h"

namespace m16 {

bool coff_section::in_program_memory() const { return (flags & coff::SECTION_PROGRAM_MEMORY) != 0; }

coff_object::coff_object()
    : cls(processor_class_of(nullptr)), time_stamp(static_cast<uint32_t>(std::time(nullptr))) {}

const coff_symbol* coff_object::symbol_at(uint32_t index) const {
  return index < symbol_slots.size() ? &symbol_slots[index] : nullptr;
}

const coff_section* coff_object::section_at(int number) const {
  if (number < 1 || static_cast<size_t>(number) > section_storage.size()) {
    return nullptr;
  }
  return &section_storage[static_cast<size_t>(number) - 1];
}

const coff_symbol* find_symbol(const coff_object* object, const char* name) {
  if (object == nullptr || name == nullptr) {
    return nullptr;
  }
  for (const coff_symbol* s = object->first_symbol; s != nullptr; s = s->next) {
    if (s->name != nullptr && std::strcmp(s->name, name) == 0) {
      return s;
    }
  }
  return nullptr;
}

const char* line_file_name(const coff_symbol* file_symbol) {
  if (file_symbol != nullptr) {
    for (const coff_aux* aux = file_symbol->aux; aux != nullptr; aux = aux->next) {
      if (aux->kind == coff::AUX_FILE && aux->file != nullptr) {
        return aux->file;
      }
    }
  }
  return "";
}

uint32_t function_size_bytes(const coff_symbol& symbol) {
  for (const coff_aux* aux = symbol.aux; aux != nullptr; aux = aux->next) {
    if (aux->kind == coff::AUX_FUNCTION) {
      return uint32_t{aux->bytes[4]} | uint32_t{aux->bytes[5]} << 8 | uint32_t{aux->bytes[6]} << 16 |
             uint32_t{aux->bytes[7]} << 24;
    }
  }
  return 0;
}

namespace {

// Gives equal texts equal ids, in time linear in the texts' bytes even when
// many texts share bytes (every name of a string table is a suffix of the text
// that runs to its NUL, and thousands of names may be suffixes of one long
// text). Texts are entered reversed into a trie; a text's id is its node. The
// node of each string-table position is remembered, so each byte of the table
// is entered at most once.
class text_ids {
 public:
  explicit text_ids(byte_view table) : table_(table) {}

  /// Id of the table text at offset of the given length (it ends at a NUL).
  uint32_t of_table_text(uint32_t offset, uint32_t length) {
    if (node_at_.empty()) {
      node_at_.assign(table_.size(), UNKNOWN);
    }
    const uint32_t end = offset + length;
    uint32_t p = offset;
    while (p < end && node_at_[p] == UNKNOWN) {
      ++p;
    }
    uint32_t node = p == end ? ROOT : node_at_[p];
    while (p > offset) {
      --p;
      node = child(node, table_.u8(p));
      node_at_[p] = node;
    }
    return node;
  }

 private:
  static constexpr uint32_t ROOT = 0;
  static constexpr uint32_t UNKNOWN = 0xFFFFFFFF;

  uint32_t child(uint32_t node, uint8_t byte) {
    auto [it, inserted] = children_.try_emplace((static_cast<uint64_t>(node) << 8) | byte, next_node_);
    if (inserted) {
      ++next_node_;
    }
    return it->second;
  }

  byte_view table_;
  std::vector<uint32_t> node_at_;
  std::unordered_map<uint64_t, uint32_t> children_;
  uint32_t next_node_ = ROOT + 1;
};

// Where each name came from, so that the section-to-symbol match can compare
// names by identity instead of by repeated string compares.
struct name_ref {
  const char* text = nullptr;
  uint32_t length = 0;
  uint32_t table_offset = 0;  ///< where a name from the string table starts
};

// A name of at most 8 characters as one number: its bytes, low byte first,
// padded with zeros. Names hold no NUL, so equal numbers mean equal names.
uint64_t pack_short_name(const char* text, uint32_t length) {
  uint64_t key = 0;
  for (uint32_t i = 0; i < length; ++i) {
    key |= static_cast<uint64_t>(static_cast<uint8_t>(text[i])) << (8 * i);
  }
  return key;
}

// The first check of every object, made before anything else of it is read.
void check_magic(const char* file_name, byte_view head) {
  const uint16_t magic = head.contains(0, 2) ? head.u16(0) : 0;
  if (magic != coff::MAGIC_NEW && magic != coff::MAGIC_OLD) {
    report_error("invalid magic number in \"%s\"", file_name);
  }
}

class object_reader {
 public:
  object_reader(coff_object& object, byte_view file) : object_(object), file_(file) {}

  void read() {
    read_file_header();
    if (optional_header_size_ != 0) {
      read_optional_header();
    }
    locate_string_table();
    read_symbols();
    read_sections();
    finish_symbols();
  }

 private:
  const char* file_name() const { return object_.file_name.c_str(); }

  char* new_text_block(size_t size) {
    object_.texts.push_back(std::make_unique<char[]>(size == 0 ? 1 : size));
    return object_.texts.back().get();
  }

  void read_file_header() {
    check_magic(file_name(), file_);
    const uint16_t magic = file_.u16(0);
    const auto header = file_.sub(0, coff::FILE_HEADER_SIZE);
    if (!header) {
      report_error("truncated file header in \"%s\"", file_name());
    }
    object_.magic = magic;
    object_.new_format = magic == coff::MAGIC_NEW;
    object_.symbol_entry_size = object_.new_format ? coff::SYMBOL_SIZE_NEW : coff::SYMBOL_SIZE_OLD;
    object_.number_of_sections = header->s16(2);
    object_.time_stamp = header->u32(4);
    object_.symbol_table_position = header->u32(8);
    object_.number_of_symbols = header->u32(12);
    optional_header_size_ = header->s16(16);
    object_.flags = header->u16(18);
  }

  void read_optional_header() {
    const bool new_format = object_.new_format;
    const int expected = new_format ? coff::OPTIONAL_HEADER_SIZE_NEW : coff::OPTIONAL_HEADER_SIZE_OLD;
    if (optional_header_size_ != expected) {
      report_error("incorrect optional header size (%d) in \"%s\"", optional_header_size_, file_name());
    }
    const auto header = file_.sub(coff::FILE_HEADER_SIZE, static_cast<uint32_t>(expected));
    if (!header) {
      report_error("truncated optional header in \"%s\"", file_name());
    }
    const unsigned optional_magic = header->u16(0);
    if (optional_magic != coff::OPTIONAL_MAGIC) {
      report_error("invalid optional magic number (%#04x) in \"%s\"", optional_magic, file_name());
    }
    if (!new_format) {
      const int16_t version = header->s16(2);
      if (version != 1) {
        report_error("invalid assembler version (%ld) in \"%s\"", static_cast<long>(version), file_name());
      }
    }
    const size_t fields = new_format ? 6 : 4;
    const uint32_t processor_type = header->u32(fields);
    const int32_t rom_width = header->s32(fields + 4);
    const int32_t ram_width = header->s32(fields + 8);

    const processor_info* row = find_processor_by_coff_type(processor_type);
    if (row == nullptr) {
      if (rom_width == 8 || rom_width == 12 || rom_width == 14 || rom_width == 16) {
        row = find_processor_by_name("qz5r480");
      }
      if (row == nullptr) {
        report_error("invalid processor type (%#04lx) in \"%s\"", static_cast<unsigned long>(processor_type),
                     file_name());
      }
      report_warning("unknown processor type (%#04lx) in \"%s\" defaulted to %s",
                     static_cast<unsigned long>(processor_type), file_name(), processor_name(row, 0));
    }
    object_.processor = row;
    object_.cls = processor_class_of(row);
    if (class_rom_width(object_.cls) != rom_width) {
      report_error("invalid rom width for selected processor (%ld) in \"%s\"", static_cast<long>(rom_width),
                   file_name());
    }
    if (ram_width != 8) {
      report_error("invalid ram width (%ld) in \"%s\"", static_cast<long>(ram_width), file_name());
    }
  }

  // The string table runs from behind the symbol table to the end of the file.
  void locate_string_table() {
    const uint64_t start = static_cast<uint64_t>(object_.symbol_table_position) +
                           static_cast<uint64_t>(object_.number_of_symbols) * object_.symbol_entry_size;
    if (start < file_.size()) {
      string_table_ = *file_.sub(start, file_.size() - start);
    }
  }

  // A text by string-table offset. The table is copied into the object once,
  // with a NUL behind it, and the positions of its NULs are noted, so that
  // every lookup is a binary search however many names share a long text.
  name_ref table_text(uint32_t offset) {
    if (strings_ == nullptr) {
      strings_ = new_text_block(string_table_.size() + 1);
      if (string_table_.size() != 0) {
        std::memcpy(strings_, string_table_.data(), string_table_.size());
      }
      strings_[string_table_.size()] = '\0';
      for (size_t i = 0; i < string_table_.size(); ++i) {
        if (string_table_.data()[i] == 0) {
          nul_positions_.push_back(static_cast<uint32_t>(i));
        }
      }
    }
    if (offset >= string_table_.size()) {
      report_error("string table offset %#lx is past the end of \"%s\"", static_cast<unsigned long>(offset),
                   file_name());
    }
    const auto nul = std::lower_bound(nul_positions_.begin(), nul_positions_.end(), offset);
    if (nul == nul_positions_.end()) {
      report_error("string at string table offset %#lx has no terminating NUL in \"%s\"",
                   static_cast<unsigned long>(offset), file_name());
    }
    return name_ref{strings_ + offset, *nul - offset, offset};
  }

  // The 8 name bytes of a section or symbol entry: the name itself (at most 8
  // characters) unless the first four bytes are 0, then a string-table offset.
  name_ref read_name(byte_view entry, char* short_name) {
    if (entry.u32(0) == 0) {
      return table_text(entry.u32(4));
    }
    uint32_t length = 0;
    while (length < coff::SHORT_NAME_MAX && entry.u8(length) != 0) {
      short_name[length] = static_cast<char>(entry.u8(length));
      ++length;
    }
    short_name[length] = '\0';
    return name_ref{short_name, length, 0};
  }

  void read_symbols() {
    const uint32_t count = object_.number_of_symbols;
    if (count == 0) {
      return;
    }
    const uint32_t entry_size = object_.symbol_entry_size;
    const auto table = file_.sub(object_.symbol_table_position, static_cast<uint64_t>(count) * entry_size);
    if (!table) {
      report_error("symbol table extends past the end of \"%s\"", file_name());
    }
    const auto entry_at = [&](uint32_t index) { return *table->sub(static_cast<uint64_t>(index) * entry_size, entry_size); };

    // First pass: check every auxiliary count against the table and size the storage.
    uint32_t symbols = 0;
    size_t aux_total = 0;
    for (uint32_t i = 0; i < count;) {
      const uint32_t aux_count = entry_at(i).u8(entry_size - 1);
      if (aux_count > count - 1 - i) {
        report_error("auxiliary entries of symbol %lu run past the end of the symbol table in \"%s\"",
                     static_cast<unsigned long>(i), file_name());
      }
      ++symbols;
      aux_total += aux_count;
      i += 1 + aux_count;
    }
    object_.symbol_slots.resize(count);
    object_.aux_storage.resize(aux_total);
    symbol_names_.resize(count);
    char* short_names = new_text_block(static_cast<size_t>(symbols) * (coff::SHORT_NAME_MAX + 1));

    struct reference {
      coff_aux* aux;
      uint32_t target;
      uint32_t index;
    };
    std::vector<reference> references;
    coff_symbol* previous = nullptr;
    size_t aux_used = 0;
    for (uint32_t i = 0; i < count;) {
      const byte_view entry = entry_at(i);
      coff_symbol& symbol = object_.symbol_slots[i];
      symbol_names_[i] = read_name(entry, short_names);
      short_names += coff::SHORT_NAME_MAX + 1;
      symbol.name = symbol_names_[i].text;
      symbol.value = entry.u32(8);
      symbol.section_number = entry.s16(12);
      if (object_.new_format) {
        const uint32_t type = entry.u32(14);
        symbol.type = type & 0x1F;
        symbol.derived_type = static_cast<int32_t>(type) >> 5;
        symbol.storage_class = entry.u8(18);
        symbol.aux_count = entry.u8(19);
      } else {
        const int32_t type = entry.s16(14);  // widened with its sign
        symbol.type = static_cast<uint32_t>(type) & 0xF;
        symbol.derived_type = type >> 4;
        symbol.storage_class = entry.u8(16);
        symbol.aux_count = entry.u8(17);
      }
      symbol.number = i;
      (previous != nullptr ? previous->next : object_.first_symbol) = &symbol;
      previous = &symbol;

      coff_aux* previous_aux = nullptr;
      for (uint32_t a = 0; a < symbol.aux_count; ++a) {
        const uint32_t index = i + 1 + a;
        object_.symbol_slots[index].number = index;  // a blank slot, but it knows its index
        coff_aux& aux = object_.aux_storage[aux_used++];
        aux.kind = coff::aux_kind(symbol.name, symbol.derived_type, symbol.storage_class, a);
        const byte_view content = entry_at(index);
        switch (aux.kind) {
          case coff::AUX_FILE:
            aux.file = table_text(content.u32(0)).text;
            aux.number = content.u32(4);
            aux.flag = content.u8(8);
            break;
          case coff::AUX_SECTION:
            aux.length = content.u32(0);
            aux.relocations = content.u16(4);
            aux.lines = content.u16(6);
            break;
          case coff::AUX_DIRECT:
            aux.command = content.u8(0);
            aux.text = table_text(content.u32(4)).text;
            break;
          case coff::AUX_IDENT:
            aux.text = table_text(content.u32(0)).text;
            break;
          case coff::AUX_SYMBOL_REFERENCE:
            references.push_back({&aux, content.u32(0), index});
            aux.value = content.u32(4);
            break;
          default:
            std::memcpy(aux.bytes.data(), content.data(), entry_size);
            break;
        }
        (previous_aux != nullptr ? previous_aux->next : symbol.aux) = &aux;
        previous_aux = &aux;
      }
      i += 1 + symbol.aux_count;
    }
    object_.last_symbol = previous;

    // A kind-12 entry references the symbol read at its target index, whether
    // that index lies before the entry or after it; an index that never holds
    // a symbol (an auxiliary slot, the entry itself, 0xFFFFFFFF, or an index
    // past the table) references none.
    for (const reference& r : references) {
      if (r.target != coff::NO_SYMBOL && r.target < count && r.target != r.index &&
          object_.symbol_slots[r.target].name != nullptr) {
        r.aux->symbol = &object_.symbol_slots[r.target];
      }
    }
  }

  // The first symbol of the list whose name equals a section's name. Short
  // names are matched through their packed bytes; longer names, which live in
  // the string table, through text ids, entered only for the lengths that a
  // section asks for. No work grows with sections x symbols or with names x
  // name length.
  coff_symbol* symbol_named(const name_ref& name) {
    if (!symbol_index_built_) {
      symbol_index_built_ = true;
      for (coff_symbol* s = object_.first_symbol; s != nullptr; s = s->next) {
        const name_ref& n = symbol_names_[s->number];
        if (n.length <= coff::SHORT_NAME_MAX) {
          short_symbols_.try_emplace(pack_short_name(n.text, n.length), s);
        } else {
          long_symbols_by_length_[n.length].push_back(s);
        }
      }
    }
    if (name.length <= coff::SHORT_NAME_MAX) {
      const auto it = short_symbols_.find(pack_short_name(name.text, name.length));
      return it != short_symbols_.end() ? it->second : nullptr;
    }
    const auto group = long_symbols_by_length_.find(name.length);
    if (group == long_symbols_by_length_.end()) {
      return nullptr;
    }
    if (!text_ids_) {
      text_ids_ = std::make_unique<text_ids>(string_table_);
    }
    for (coff_symbol* s : group->second) {  // entered once, in list order: the first wins
      const name_ref& n = symbol_names_[s->number];
      long_symbols_.try_emplace(text_ids_->of_table_text(n.table_offset, n.length), s);
    }
    group->second.clear();
    const auto it = long_symbols_.find(text_ids_->of_table_text(name.table_offset, name.length));
    return it != long_symbols_.end() ? it->second : nullptr;
  }

  void read_sections() {
    const uint32_t count = object_.number_of_sections > 0 ? static_cast<uint32_t>(object_.number_of_sections) : 0;
    if (count == 0) {
      return;
    }
    // The section table follows the optional header (at 38 in the new format
    // and 36 in the old one when it is present).
    const uint32_t table_position = coff::FILE_HEADER_SIZE + static_cast<uint32_t>(optional_header_size_);
    const auto table = file_.sub(table_position, static_cast<uint64_t>(count) * coff::SECTION_HEADER_SIZE);
    if (!table) {
      report_error("section table extends past the end of \"%s\"", file_name());
    }
    check_image_blocks(*table, count);
    object_.section_storage.resize(count);
    char* short_names = new_text_block(static_cast<size_t>(count) * (coff::SHORT_NAME_MAX + 1));

    // Sections may not share raw data, relocation or line-number entries: all
    // of them together must fit in the file. This bounds the reader's work and
    // memory by the file's size even for a file whose sections all point at
    // the same bytes.
    uint64_t raw_total = 0;
    uint64_t relocation_total = 0;
    uint64_t line_total = 0;
    const uint64_t file_size = file_.size();

    coff_section* previous = nullptr;
    for (uint32_t k = 0; k < count; ++k) {
      const byte_view header = *table->sub(static_cast<uint64_t>(k) * coff::SECTION_HEADER_SIZE,
                                           coff::SECTION_HEADER_SIZE);
      coff_section& section = object_.section_storage[k];
      const name_ref name = read_name(header, short_names + static_cast<size_t>(k) * (coff::SHORT_NAME_MAX + 1));
      section.name = name.text;
      section.symbol = symbol_named(name);
      const uint32_t physical_address = header.u32(8);
      if (header.u32(12) != physical_address) {
        report_error("virtual address does not equal physical address in \"%s\"", file_name());
      }
      section.size = header.u32(16);
      section.raw_data_position = header.u32(20);
      section.relocation_position = header.u32(24);
      section.line_number_position = header.u32(28);
      section.relocation_count = header.u16(32);
      section.line_count = header.u16(34);
      section.flags = header.u32(36);
      if (section.raw_data_position != 0) {
        section.image = memory_create();
      }
      const int shift = section.in_program_memory() ? object_.cls->address_shift : 0;
      section.address = byte_address_shift(shift, physical_address);
      section.shadow_address = section.address;
      section.number = static_cast<int>(k + 1);

      if (section.size != 0 && section.raw_data_position != 0) {
        const auto data = file_.sub(section.raw_data_position, section.size);
        if (!data) {
          report_error("raw data of section \"%s\" extends past the end of \"%s\"", section.name, file_name());
        }
        raw_total += section.size;
        if (raw_total > file_size) {
          report_error("raw data of section \"%s\" overlaps other sections' in \"%s\"", section.name, file_name());
        }
        for (uint32_t j = 0; j < section.size; ++j) {
          section.image->write_byte(section.address + j, data->u8(j));
        }
      }

      if (section.relocation_count != 0 && section.relocation_position != 0) {
        const uint64_t bytes = static_cast<uint64_t>(section.relocation_count) * coff::RELOCATION_SIZE;
        const auto entries = file_.sub(section.relocation_position, bytes);
        if (!entries) {
          report_error("relocations of section \"%s\" extend past the end of \"%s\"", section.name, file_name());
        }
        relocation_total += bytes;
        if (relocation_total > file_size) {
          report_error("relocations of section \"%s\" overlap other sections' in \"%s\"", section.name,
                       file_name());
        }
        section.relocation_storage.resize(section.relocation_count);
        for (uint32_t r = 0; r < section.relocation_count; ++r) {
          const byte_view entry = *entries->sub(static_cast<uint64_t>(r) * coff::RELOCATION_SIZE, coff::RELOCATION_SIZE);
          coff_reloc& reloc = section.relocation_storage[r];
          reloc.address = entry.u32(0);
          reloc.symbol = symbol_slot(entry.u32(4), "a relocation", section.name);
          reloc.offset = entry.u16(8);
          reloc.type = entry.u16(10);
          if (reloc.address > section.size) {
            report_error("relocation at address %#x in section \"%s\" of \"%s\" exceeds the section size",
                         static_cast<unsigned>(reloc.address), section.name, file_name());
          }
          if (r > 0) {
            section.relocation_storage[r - 1].next = &reloc;
          }
        }
        section.first_relocation = &section.relocation_storage.front();
        section.last_relocation = &section.relocation_storage.back();
      }

      if (section.line_count != 0 && section.line_number_position != 0) {
        const uint64_t bytes = static_cast<uint64_t>(section.line_count) * coff::LINE_NUMBER_SIZE;
        const auto entries = file_.sub(section.line_number_position, bytes);
        if (!entries) {
          report_error("line numbers of section \"%s\" extend past the end of \"%s\"", section.name, file_name());
        }
        line_total += bytes;
        if (line_total > file_size) {
          report_error("line numbers of section \"%s\" overlap other sections' in \"%s\"", section.name,
                       file_name());
        }
        section.line_storage.resize(section.line_count);
        for (uint32_t l = 0; l < section.line_count; ++l) {
          const byte_view entry = *entries->sub(static_cast<uint64_t>(l) * coff::LINE_NUMBER_SIZE, coff::LINE_NUMBER_SIZE);
          coff_linenum& line = section.line_storage[l];
          line.symbol = symbol_slot(entry.u32(0), "a line number", section.name);
          line.line = entry.u16(4);
          line.address = byte_address_shift(shift, entry.u32(6));
          if (l > 0) {
            section.line_storage[l - 1].next = &line;
          }
        }
        section.first_line = &section.line_storage.front();
        section.last_line = &section.line_storage.back();
      }

      (previous != nullptr ? previous->next : object_.first_section) = &section;
      previous = &section;
    }
    object_.last_section = previous;
  }

  // Every section with contents has a memory image of its own, and an image
  // takes 128 KiB for each block of 64K addresses that it holds a byte of. A
  // few bytes of section header and raw data could thus cost a lot of memory:
  // the contents of all sections together may span at most IMAGE_BLOCK_LIMIT
  // blocks (128 MiB), checked before any image is filled. The family's whole
  // address space fits one block, so real objects need one block per section
  // with contents.
  static constexpr uint64_t IMAGE_BLOCK_LIMIT = 1024;

  void check_image_blocks(byte_view table, uint32_t count) {
    uint64_t blocks = 0;
    for (uint32_t k = 0; k < count; ++k) {
      const byte_view header = *table.sub(static_cast<uint64_t>(k) * coff::SECTION_HEADER_SIZE,
                                          coff::SECTION_HEADER_SIZE);
      const uint32_t size = header.u32(16);
      const uint32_t raw_data = header.u32(20);
      if (size == 0 || raw_data == 0 || !file_.contains(raw_data, size)) {
        continue;  // no contents, or contents past the end: reported with the section
      }
      const bool program_memory = (header.u32(36) & coff::SECTION_PROGRAM_MEMORY) != 0;
      const uint64_t first = byte_address_shift(program_memory ? object_.cls->address_shift : 0, header.u32(8));
      const uint64_t last = first + size - 1;  // may pass 2^32: the addresses wrap
      blocks += std::min<uint64_t>((last >> 16) - (first >> 16) + 1, 0x10000);
      if (blocks > IMAGE_BLOCK_LIMIT) {
        report_error("section contents of \"%s\" span more than %u blocks of 64K addresses", file_name(),
                     static_cast<unsigned>(IMAGE_BLOCK_LIMIT));
      }
    }
  }

  coff_symbol* symbol_slot(uint32_t index, const char* user, const char* section_name) {
    if (index >= object_.symbol_slots.size()) {
      report_error("symbol index %lu of %s in section \"%s\" is out of range in \"%s\"",
                   static_cast<unsigned long>(index), user, section_name, file_name());
    }
    return &object_.symbol_slots[index];
  }

  void finish_symbols() {
    const size_t sections = object_.section_storage.size();
    for (coff_symbol* s = object_.first_symbol; s != nullptr; s = s->next) {
      if (s->section_number > 0) {
        if (static_cast<size_t>(s->section_number) > sections) {
          report_error("section number %d of symbol \"%s\" is out of range in \"%s\"", s->section_number, s->name,
                       file_name());
        }
        s->section = &object_.section_storage[static_cast<size_t>(s->section_number) - 1];
      }
    }
  }

  coff_object& object_;
  byte_view file_;
  int16_t optional_header_size_ = 0;

  byte_view string_table_;
  char* strings_ = nullptr;
  std::vector<uint32_t> nul_positions_;

  std::vector<name_ref> symbol_names_;  // per symbol-table slot
  bool symbol_index_built_ = false;
  std::unordered_map<uint64_t, coff_symbol*> short_symbols_;
  std::unordered_map<uint32_t, std::vector<coff_symbol*>> long_symbols_by_length_;
  std::unordered_map<uint32_t, coff_symbol*> long_symbols_;
  std::unique_ptr<text_ids> text_ids_;
};

struct file_closer {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

[[noreturn]] void fail_reading(const std::string& path, const char* reason) { report_unreadable(path, reason); }

}  // namespace

file_image read_whole_file(const std::string& path) {
  // Only a regular file is read: a device or a pipe may deliver bytes without
  // end, and opening a FIFO waits for a writer that may never come. A name
  // that cannot be looked at is left to the open, which tells why.
  std::error_code error;
  const std::filesystem::file_type type = std::filesystem::status(path, error).type();
  if (type != std::filesystem::file_type::regular && type != std::filesystem::file_type::not_found &&
      type != std::filesystem::file_type::none) {
    report_error("\"%s\" is not a regular file", path.c_str());
  }
  std::unique_ptr<std::FILE, file_closer> file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    fail_reading(path, std::strerror(errno));
  }
  file_image image;
  // The header first: a file that is no object is refused before its size matters.
  image.bytes.resize(coff::FILE_HEADER_SIZE);
  image.bytes.resize(std::fread(image.bytes.data(), 1, image.bytes.size(), file.get()));
  if (std::ferror(file.get())) {
    fail_reading(path, std::strerror(errno));
  }
  check_magic(path.c_str(), byte_view(image.bytes.data(), image.bytes.size()));
  if (std::fseek(file.get(), 0, SEEK_END) == 0) {
    const long end = std::ftell(file.get());
    if (end < 0 || static_cast<unsigned long>(end) > MAX_OBJECT_FILE_SIZE) {
      report_error("\"%s\" is larger than %u MiB, far beyond any object file", path.c_str(),
                   static_cast<unsigned>(MAX_OBJECT_FILE_SIZE >> 20));
    }
    image.bytes.reserve(static_cast<size_t>(end));
    std::fseek(file.get(), static_cast<long>(image.bytes.size()), SEEK_SET);
  }
  // Read up to the real end, which may differ from the size told (a file that
  // grows meanwhile): never more than the limit.
  uint8_t chunk[1 << 16];
  for (;;) {
    const size_t got = std::fread(chunk, 1, sizeof chunk, file.get());
    image.bytes.insert(image.bytes.end(), chunk, chunk + got);
    if (image.bytes.size() > MAX_OBJECT_FILE_SIZE) {
      report_error("\"%s\" is larger than %u MiB, far beyond any object file", path.c_str(),
                   static_cast<unsigned>(MAX_OBJECT_FILE_SIZE >> 20));
    }
    if (got < sizeof chunk) {
      break;
    }
  }
  if (std::ferror(file.get())) {
    fail_reading(path, std::strerror(errno));
  }
  return image;
}

std::unique_ptr<coff_object> read_object_bytes(const std::string& name, const uint8_t* data, size_t size) {
  auto object = std::make_unique<coff_object>();
  object->file_name = name;
  if (size > 0xFFFFFFFFu) {  // every offset in the file is 32-bit
    report_error("\"%s\" is larger than 4 GiB", object->file_name.c_str());
  }
  object_reader(*object, byte_view(data, size)).read();
  return object;
}

std::unique_ptr<coff_object> read_object_file(const std::string& path) {
  std::unique_ptr<coff_object> object;
  {
    const file_image image = read_whole_file(path);
    object = read_object_bytes(path, image.bytes.data(), image.bytes.size());
  }  // the file's bytes are released here; the object keeps copies of what it needs
  return object;
}

}  // namespace m16
