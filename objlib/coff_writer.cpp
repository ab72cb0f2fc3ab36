/*
 * Turns a plain description of a COFF object into the bytes of a file, and turns a read object
 * back into such a description. coff_aux_def factories fill only the fields of one auxiliary kind;
 * coff_builder gathers sections and symbols, checks each auxiliary entry's kind against
 * coff::aux_kind, and counts symbol-table indexes with auxiliary entries included. bytes() checks
 * cross-references, computes every file offset, then writes the headers, raw data, relocations,
 * line numbers, symbol table and string table in that order. Section numbers are checked as
 * entries are added, but symbol indexes and section sizes only when bytes() runs.
 * add_section_symbol copies the entry counts it sees at the time of the call.
 */
#include "objlib/coff_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <unordered_map>

namespace m16 {

// Only the kind and the file fields are set; every other field keeps its default, as in the other
// factories.
coff_aux_def coff_aux_def::file(std::string name, uint32_t number, uint8_t flag) {
  coff_aux_def def;
  def.kind = coff::AUX_FILE;
  def.text = std::move(name);
  def.number = number;
  def.flag = flag;
  return def;
}

coff_aux_def coff_aux_def::section(uint32_t length, uint16_t relocations, uint16_t lines) {
  coff_aux_def def;
  def.kind = coff::AUX_SECTION;
  def.length = length;
  def.relocations = relocations;
  def.lines = lines;
  return def;
}

coff_aux_def coff_aux_def::direct(uint8_t command, std::string text) {
  coff_aux_def def;
  def.kind = coff::AUX_DIRECT;
  def.command = command;
  def.text = std::move(text);
  return def;
}

coff_aux_def coff_aux_def::ident(std::string text) {
  coff_aux_def def;
  def.kind = coff::AUX_IDENT;
  def.text = std::move(text);
  return def;
}

coff_aux_def coff_aux_def::reference(uint32_t symbol, uint32_t value) {
  coff_aux_def def;
  def.kind = coff::AUX_SYMBOL_REFERENCE;
  def.symbol = symbol;
  def.value = value;
  return def;
}

coff_aux_def coff_aux_def::raw(std::vector<uint8_t> bytes) {
  coff_aux_def def;
  def.kind = coff::AUX_RAW;
  def.bytes = std::move(bytes);
  return def;
}

namespace {

// Every description error goes through here, so all of them are std::invalid_argument with a
// common prefix.
[[noreturn]] void invalid(const std::string& what) { throw std::invalid_argument("coff_builder: " + what); }

// Appends little-endian fields: u32(0x12345678) writes the bytes 78 56 34 12.
class byte_sink {
 public:
  // The cast keeps only the low 8 bits, which is what lets u16 and u32 pass shifted values without
  // masking them.
  void u8(uint32_t v) { out.push_back(static_cast<uint8_t>(v)); }
  void u16(uint32_t v) {
    u8(v);
    u8(v >> 8);
  }
  void u32(uint32_t v) {
    u16(v);
    u16(v >> 16);
  }
  void bytes(const uint8_t* p, size_t n) { out.insert(out.end(), p, p + n); }
  void zeros(size_t n) { out.insert(out.end(), n, 0); }
  size_t size() const { return out.size(); }

  std::vector<uint8_t> out;
};

// Texts by offset. Like the usual COFF string table it starts with its own
// length in 4 bytes, so no text sits at offset 0; equal texts are stored once.
class string_table {
 public:
  // The offset is computed before the text is added: the first text gets 4, and after "123456789"
  // plus its NUL the next new text gets 14. A repeated text gets back its first offset and adds
  // nothing.
  uint32_t offset_of(const std::string& text) {
    const auto [it, inserted] = offsets_.try_emplace(text, static_cast<uint32_t>(4 + content_.size()));
    if (inserted) {
      content_ += text;
      content_ += '\0';
    }
    return it->second;
  }
  // The leading length counts its own 4 bytes as well as the texts.
  void write(byte_sink& sink) const {
    sink.u32(static_cast<uint32_t>(4 + content_.size()));
    sink.bytes(reinterpret_cast<const uint8_t*>(content_.data()), content_.size());
  }

 private:
  std::unordered_map<std::string, uint32_t> offsets_;
  std::string content_;
};

// Texts are stored NUL-terminated in the string table or padded with zeros in name fields, so an
// embedded NUL would cut the text short when it is read back.
void check_text(const std::string& text, const char* what) {
  if (text.find('\0') != std::string::npos) {
    invalid(std::string(what) + " \"" + text.c_str() + "...\" holds a NUL");
  }
}

// 8 name bytes: the name itself when it has 1 to 8 characters, else 4 zero
// bytes and its string-table offset (an empty name too: 8 zero bytes would
// read as offset 0).
void write_name(byte_sink& sink, string_table& strings, const std::string& name) {
  // An 8-character name fills the field with no terminator; shorter names are padded with zeros.
  if (!name.empty() && name.size() <= coff::SHORT_NAME_MAX) {
    sink.bytes(reinterpret_cast<const uint8_t*>(name.data()), name.size());
    sink.zeros(coff::SHORT_NAME_MAX - name.size());
  } else {
    sink.u32(0);
    sink.u32(strings.offset_of(name));
  }
}

}  // namespace

// The time stamp is the current time cut to 32 bits; set_time_stamp replaces it, for example to
// get reproducible bytes.
coff_builder::coff_builder(bool new_format)
    : new_format_(new_format), time_stamp_(static_cast<uint32_t>(std::time(nullptr))) {}

// Section numbers are 1-based, so 0 and negative numbers are refused here even though symbols may
// use them.
coff_section_def& coff_builder::section_at(int number) {
  if (number < 1 || static_cast<size_t>(number) > sections_.size()) {
    invalid("no section number " + std::to_string(number));
  }
  return sections_[static_cast<size_t>(number) - 1];
}

int coff_builder::add_section(coff_section_def section) {
  check_text(section.name, "section name");
  // Section numbers must fit the int16_t section_number of a symbol.
  if (sections_.size() >= 0x7FFF) {
    invalid("more than 32767 sections");
  }
  sections_.push_back(std::move(section));
  return static_cast<int>(sections_.size());
}

// Each word becomes two bytes, low byte first, so words {0x1234} give the bytes 34 12 and a size
// of 2; the word address is stored unchanged.
int coff_builder::add_code_section(std::string name, uint32_t word_address, std::span<const uint16_t> words) {
  coff_section_def section;
  section.name = std::move(name);
  section.flags = coff::SECTION_CODE;
  section.address = word_address;
  section.size = static_cast<uint32_t>(words.size() * 2);
  section.has_raw_data = true;
  section.data.reserve(section.size);
  for (const uint16_t word : words) {
    section.data.push_back(static_cast<uint8_t>(word & 0xFF));
    section.data.push_back(static_cast<uint8_t>(word >> 8));
  }
  return add_section(std::move(section));
}

int coff_builder::add_data_section(std::string name, uint32_t address, std::vector<uint8_t> bytes) {
  coff_section_def section;
  section.name = std::move(name);
  section.flags = coff::SECTION_DATA;
  section.address = address;
  section.size = static_cast<uint32_t>(bytes.size());
  section.has_raw_data = true;
  section.data = std::move(bytes);
  return add_section(std::move(section));
}

// Without raw data the section takes no space in the file, and its raw-data offset is written as
// 0.
int coff_builder::add_bss_section(std::string name, uint32_t address, uint32_t size) {
  coff_section_def section;
  section.name = std::move(name);
  section.flags = coff::SECTION_BSS;
  section.address = address;
  section.size = size;
  return add_section(std::move(section));
}

void coff_builder::add_relocation(int section, coff_reloc_def relocation) {
  // Only the section number is checked now; the relocation's symbol index and address are checked
  // in bytes().
  section_at(section).relocations.push_back(relocation);
}

void coff_builder::add_line(int section, uint32_t file_symbol, uint16_t line, uint32_t address) {
  section_at(section).lines.push_back(coff_line_def{file_symbol, line, address});
}

// The expected kind of each entry comes from the symbol's name, derived type, storage class and
// the entry's position. Any raw kind accepts any raw entry; other kinds must match exactly.
// Indexes count entries, so a symbol at index 0 with two entries makes the next one index 3.
uint32_t coff_builder::add_symbol(coff_symbol_def symbol) {
  check_text(symbol.name, "symbol name");
  if (symbol.aux.size() > 0xFF) {
    invalid("symbol \"" + symbol.name + "\" has more than 255 auxiliary entries");
  }
  for (size_t a = 0; a < symbol.aux.size(); ++a) {
    const coff_aux_def& aux = symbol.aux[a];
    const uint32_t kind = coff::aux_kind(symbol.name.c_str(), symbol.derived_type, symbol.storage_class,
                                         static_cast<uint32_t>(a));
    const bool fits = coff::aux_kind_is_raw(kind) ? coff::aux_kind_is_raw(aux.kind) : aux.kind == kind;
    if (!fits) {
      invalid("auxiliary entry " + std::to_string(a) + " of symbol \"" + symbol.name + "\" is of kind " +
              std::to_string(aux.kind) + ", but the symbol gives kind " + std::to_string(kind));
    }
    check_text(aux.text, "auxiliary text");
    // Raw bytes may be no longer than the largest entry; bytes() later cuts them to the entry size
    // of the chosen format.
    if (aux.bytes.size() > coff::SYMBOL_SIZE_MAX) {
      invalid("raw auxiliary entry of symbol \"" + symbol.name + "\" is longer than an entry");
    }
  }
  const uint32_t index = next_index_;
  next_index_ += 1 + static_cast<uint32_t>(symbol.aux.size());
  symbols_.push_back(std::move(symbol));
  return index;
}

uint32_t coff_builder::add_file_symbol(std::string source_name) {
  coff_symbol_def symbol;
  symbol.name = ".file";
  symbol.section_number = coff::SECTION_DEBUG;
  symbol.storage_class = coff::CLASS_FILE;
  symbol.aux.push_back(coff_aux_def::file(std::move(source_name)));
  return add_symbol(std::move(symbol));
}

// The auxiliary entry records the section's size and its relocation and line counts at this
// moment, so add relocations and lines first.
uint32_t coff_builder::add_section_symbol(int section) {
  const coff_section_def& def = section_at(section);
  coff_symbol_def symbol;
  symbol.name = def.name;
  symbol.value = def.address;
  symbol.section_number = static_cast<int16_t>(section);
  symbol.storage_class = coff::CLASS_SECTION;
  symbol.aux.push_back(coff_aux_def::section(def.size, static_cast<uint16_t>(def.relocations.size()),
                                              static_cast<uint16_t>(def.lines.size())));
  return add_symbol(std::move(symbol));
}

// Each call builds a fresh string table and changes no state, so repeated calls on the same
// builder give the same bytes.
std::vector<uint8_t> coff_builder::bytes(const coff_write_options& options) const {
  const uint32_t entry_size = new_format_ ? coff::SYMBOL_SIZE_NEW : coff::SYMBOL_SIZE_OLD;
  // next_index_ counts auxiliary slots too, which is the count the header and the range checks
  // need.
  const uint32_t symbol_count = next_index_;

  // Check the description against itself before laying anything out.
  for (const coff_section_def& s : sections_) {
    if (s.relocations.size() > 0xFFFF || s.lines.size() > 0xFFFF) {
      invalid("section \"" + s.name + "\" has more than 65535 relocations or line numbers");
    }
    if (s.has_raw_data && s.data.size() > s.size) {
      invalid("section \"" + s.name + "\" holds more bytes than its size");
    }
    for (const coff_reloc_def& r : s.relocations) {
      // A relocation may name any slot below the count, an auxiliary slot included.
      if (r.symbol >= symbol_count) {
        invalid("relocation in section \"" + s.name + "\" refers to symbol index " + std::to_string(r.symbol));
      }
      // An address equal to the size is allowed; only one past it is refused.
      if (r.address > s.size) {
        invalid("relocation in section \"" + s.name + "\" lies beyond the section's size");
      }
    }
    for (const coff_line_def& l : s.lines) {
      if (l.symbol >= symbol_count) {
        invalid("line number in section \"" + s.name + "\" refers to symbol index " + std::to_string(l.symbol));
      }
    }
  }
  for (const coff_symbol_def& s : symbols_) {
    // Only the upper bound is checked, so zero and negative section numbers pass.
    if (s.section_number > static_cast<int>(sections_.size())) {
      invalid("symbol \"" + s.name + "\" is in section " + std::to_string(s.section_number) +
              ", which does not exist");
    }
  }

  // An explicit processor type wins over the processor row's code; if neither is given, no
  // optional header is written.
  const uint32_t processor_type = options.processor_type.value_or(processor_ != nullptr ? processor_->coff_type : 0);
  const bool optional_header = options.processor_type.has_value() || processor_ != nullptr;
  const uint32_t optional_size =
      !optional_header ? 0 : new_format_ ? coff::OPTIONAL_HEADER_SIZE_NEW : coff::OPTIONAL_HEADER_SIZE_OLD;

  // Layout: headers, then the raw data of every section, their relocations,
  // their line numbers, the symbol table and the string table.
  uint64_t offset = coff::FILE_HEADER_SIZE + optional_size + uint64_t{coff::SECTION_HEADER_SIZE} * sections_.size();
  struct placement {
    uint32_t raw = 0, relocations = 0, lines = 0;
  };
  std::vector<placement> places(sections_.size());
  for (size_t k = 0; k < sections_.size(); ++k) {
    if (sections_[k].has_raw_data) {
      // A raw-data offset of 0 therefore always means the section has no contents.
      places[k].raw = static_cast<uint32_t>(offset);  // never 0: the headers come first
      offset += sections_[k].size;
    }
  }
  for (size_t k = 0; k < sections_.size(); ++k) {
    if (!sections_[k].relocations.empty()) {
      places[k].relocations = static_cast<uint32_t>(offset);
      offset += uint64_t{coff::RELOCATION_SIZE} * sections_[k].relocations.size();
    }
  }
  for (size_t k = 0; k < sections_.size(); ++k) {
    if (!sections_[k].lines.empty()) {
      places[k].lines = static_cast<uint32_t>(offset);
      offset += uint64_t{coff::LINE_NUMBER_SIZE} * sections_[k].lines.size();
    }
  }
  const uint64_t symbol_table_position = offset;
  offset += uint64_t{entry_size} * symbol_count;
  // Every offset up to the end of the symbol table must fit the 32-bit fields; the string table
  // that follows is not counted in this limit.
  if (offset > 0xFFFFFFF0u) {
    invalid("object does not fit in 4 GiB");
  }

  byte_sink sink;
  sink.out.reserve(static_cast<size_t>(offset) + 1024);
  string_table strings;

  // File header: 2+2+4+4+4+2+2 = 20 bytes, which is why the first section header begins at offset
  // 20 when there is no optional header.
  sink.u16(new_format_ ? coff::MAGIC_NEW : coff::MAGIC_OLD);
  sink.u16(static_cast<uint32_t>(sections_.size()));
  sink.u32(time_stamp_);
  sink.u32(static_cast<uint32_t>(symbol_table_position));
  sink.u32(symbol_count);
  sink.u16(optional_size);
  sink.u16(flags_);

  // Optional header: a 2-byte magic, then the version in 4 bytes (new) or 2 (old), then three
  // 4-byte fields, for 18 or 16 bytes, matching optional_size.
  if (optional_header) {
    const int32_t rom_width = options.rom_width.value_or(class_rom_width(processor_class_of(processor_)));
    sink.u16(coff::OPTIONAL_MAGIC);
    if (new_format_) {
      sink.u32(static_cast<uint32_t>(options.assembler_version));
    } else {
      sink.u16(static_cast<uint32_t>(options.assembler_version));
    }
    sink.u32(processor_type);
    sink.u32(static_cast<uint32_t>(rom_width));
    sink.u32(static_cast<uint32_t>(options.ram_width));
  }

  // Each section header is 8+4*6+2+2+4 = 40 bytes, in the same order as the placements computed
  // above.
  for (size_t k = 0; k < sections_.size(); ++k) {
    const coff_section_def& s = sections_[k];
    write_name(sink, strings, s.name);
    sink.u32(s.address);  // physical
    sink.u32(s.address);  // virtual
    sink.u32(s.size);
    sink.u32(places[k].raw);
    sink.u32(places[k].relocations);
    sink.u32(places[k].lines);
    sink.u16(static_cast<uint32_t>(s.relocations.size()));
    sink.u16(static_cast<uint32_t>(s.lines.size()));
    sink.u32(s.flags);
  }
  for (const coff_section_def& s : sections_) {
    if (s.has_raw_data) {
      sink.bytes(s.data.data(), s.data.size());
      // The check at the top guarantees data is no longer than size, so the rest of the declared
      // size is padded with zeros and the subtraction cannot wrap.
      sink.zeros(s.size - s.data.size());
    }
  }
  for (const coff_section_def& s : sections_) {
    // Each relocation entry is 4+4+2+2 = 12 bytes.
    for (const coff_reloc_def& r : s.relocations) {
      sink.u32(r.address);
      sink.u32(r.symbol);
      sink.u16(r.offset);
      sink.u16(r.type);
    }
  }
  for (const coff_section_def& s : sections_) {
    // Each line entry is 4+2+4 bytes followed by 6 zero bytes, 16 in all.
    for (const coff_line_def& l : s.lines) {
      sink.u32(l.symbol);
      sink.u16(l.line);
      sink.u32(l.address);
      sink.zeros(6);
    }
  }

  // Each symbol entry is 8+4+2+4+1+1 = 20 bytes in the new format and 8+4+2+2+1+1 = 18 in the old,
  // which is entry_size.
  for (const coff_symbol_def& s : symbols_) {
    write_name(sink, strings, s.name);
    sink.u32(s.value);
    // Negative section numbers are written in two's complement, so -3 becomes 0xFFFD.
    sink.u16(static_cast<uint16_t>(s.section_number));
    if (new_format_) {
      // Derived type 1 with base 4 packs to (1 << 5) | 4 = 0x24. Base bits beyond 5 are masked
      // off, and derived bits shifted past bit 31 are lost.
      sink.u32((static_cast<uint32_t>(s.derived_type) << 5) | (s.type & 0x1F));
    } else {
      // The 16-bit field keeps only the low 12 bits of the derived type above a 4-bit base.
      sink.u16((static_cast<uint32_t>(s.derived_type) << 4) | (s.type & 0xF));
    }
    sink.u8(s.storage_class);
    sink.u8(static_cast<uint32_t>(s.aux.size()));
    for (size_t a = 0; a < s.aux.size(); ++a) {
      const coff_aux_def& aux = s.aux[a];
      const size_t start = sink.size();
      // The kind is computed exactly as in add_symbol, so each entry is written in the layout it
      // was checked against.
      switch (coff::aux_kind(s.name.c_str(), s.derived_type, s.storage_class, static_cast<uint32_t>(a))) {
        case coff::AUX_FILE:
          sink.u32(strings.offset_of(aux.text));
          sink.u32(aux.number);
          sink.u8(aux.flag);
          break;
        case coff::AUX_SECTION:
          sink.u32(aux.length);
          sink.u16(aux.relocations);
          sink.u16(aux.lines);
          break;
        case coff::AUX_DIRECT:
          sink.u8(aux.command);
          sink.zeros(3);
          sink.u32(strings.offset_of(aux.text));
          break;
        case coff::AUX_IDENT:
          sink.u32(strings.offset_of(aux.text));
          break;
        case coff::AUX_SYMBOL_REFERENCE:
          sink.u32(aux.symbol);
          sink.u32(aux.value);
          break;
        default:
          // A raw entry longer than this format's entry is cut to entry_size, which also keeps the
          // padding below from wrapping.
          sink.bytes(aux.bytes.data(), std::min<size_t>(aux.bytes.size(), entry_size));
          break;
      }
      // Pads each entry to entry_size whatever its kind wrote, so every slot stays one entry long.
      sink.zeros(entry_size - (sink.size() - start));
    }
  }
  // String offsets were given out while writing, in the order section names, symbol names, then
  // auxiliary texts.
  strings.write(sink);
  return std::move(sink.out);
}

std::unique_ptr<coff_object> coff_builder::build(const std::string& name) const {
  // The object comes from the reader, so it reflects how the reader interprets these bytes rather
  // than the builder's description.
  const std::vector<uint8_t> data = bytes();
  return read_object_bytes(name, data.data(), data.size());
}

coff_builder coff_builder::from_object(const coff_object& object) {
  coff_builder builder(object.new_format);
  builder.processor_ = object.processor;
  builder.time_stamp_ = object.time_stamp;
  builder.flags_ = object.flags;

  for (const coff_section* s = object.first_section; s != nullptr; s = s->next) {
    // In program memory the object holds byte addresses and the file holds word addresses, so a
    // shift of 1 turns byte address 0x20 back into 0x10.
    const int shift = s->in_program_memory() && object.cls != nullptr ? object.cls->address_shift : 0;
    coff_section_def def;
    def.name = s->name != nullptr ? s->name : "";
    def.flags = s->flags;
    def.address = s->address >> shift;
    def.size = s->size;
    def.has_raw_data = s->image != nullptr;
    if (def.has_raw_data) {
      def.data.resize(s->size);
      for (uint32_t j = 0; j < s->size; ++j) {
        // The image is read at the unshifted address; resize has already zero-filled data, so
        // bytes that cannot be read stay 0.
        s->image->read_byte(s->address + j, &def.data[j]);  // an absent byte stays 0
      }
    }
    for (const coff_reloc* r = s->first_relocation; r != nullptr; r = r->next) {
      if (r->symbol == nullptr) {
        invalid("relocation in section \"" + def.name + "\" has no symbol");
      }
      // Relocations name their symbol by its table number, which the check below keeps equal to
      // the builder's indexes.
      def.relocations.push_back(coff_reloc_def{r->address, r->symbol->number, r->offset, r->type});
    }
    for (const coff_linenum* l = s->first_line; l != nullptr; l = l->next) {
      if (l->symbol == nullptr) {
        invalid("line number in section \"" + def.name + "\" has no symbol");
      }
      def.lines.push_back(coff_line_def{l->symbol->number, l->line, l->address >> shift});
    }
    builder.add_section(std::move(def));
  }

  for (const coff_symbol* s = object.first_symbol; s != nullptr; s = s->next) {
    // The running index counts auxiliary slots, so this check makes each read symbol land at the
    // same index in the new file, and references written back point at the same slots.
    if (s->number != builder.next_index_) {
      invalid("symbol numbers do not follow the symbol list");
    }
    coff_symbol_def def;
    def.name = s->name != nullptr ? s->name : "";
    def.value = s->value;
    def.section_number = s->section_number;
    def.type = s->type;
    def.derived_type = s->derived_type;
    def.storage_class = s->storage_class;
    for (const coff_aux* a = s->aux; a != nullptr; a = a->next) {
      coff_aux_def aux;
      aux.kind = a->kind;
      switch (a->kind) {
        case coff::AUX_FILE:
          aux.text = a->file != nullptr ? a->file : "";
          aux.number = a->number;
          aux.flag = a->flag;
          break;
        case coff::AUX_SECTION:
          aux.length = a->length;
          aux.relocations = a->relocations;
          aux.lines = a->lines;
          break;
        case coff::AUX_DIRECT:
        // Both kinds copy command and text; when the entry is written, an ident entry stores only
        // its text.
        case coff::AUX_IDENT:
          aux.command = a->command;
          aux.text = a->text != nullptr ? a->text : "";
          break;
        case coff::AUX_SYMBOL_REFERENCE:
          // A reference with no resolved symbol is written back as NO_SYMBOL.
          aux.symbol = a->symbol != nullptr ? a->symbol->number : coff::NO_SYMBOL;
          aux.value = a->value;
          break;
        default:
          // Raw bytes are cut to the object's entry size; they can be shorter, and bytes() pads
          // them.
          aux.bytes.assign(a->bytes.begin(),
                           a->bytes.begin() + std::min<size_t>(object.symbol_entry_size, a->bytes.size()));
          break;
      }
      def.aux.push_back(std::move(aux));
    }
    // add_symbol checks the entry kinds again, so an object whose entries do not match what
    // coff::aux_kind gives makes this throw.
    builder.add_symbol(std::move(def));
  }
  return builder;
}

std::vector<uint8_t> write_object_bytes(const coff_object& object, const coff_write_options& options) {
  return coff_builder::from_object(object).bytes(options);
}

// The file is opened with "wb", which creates it or empties an existing one before writing.
void write_file_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    throw std::runtime_error(path + ": " + std::strerror(errno));
  }
  const size_t written = std::fwrite(bytes.data(), 1, bytes.size(), file);
  // errno is saved before fclose can change it: a short write reports fwrite's error, while a
  // failed close reports fclose's error.
  const int saved_errno = errno;
  if (std::fclose(file) != 0 || written != bytes.size()) {
    throw std::runtime_error(path + ": " + std::strerror(written != bytes.size() ? saved_errno : errno));
  }
}

}  // namespace m16
