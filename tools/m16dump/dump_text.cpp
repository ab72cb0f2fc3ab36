/*
 * Renders a parsed COFF object as readable text. dump_text always prints the title line, then the
 * header, section table, contents, symbol table and line table for each part bit that is set,
 * always in that order. Every name or text taken from the file passes through printable before it
 * is written. Contents are split by memory: program-memory sections are walked one word at a time,
 * with labels and line entries placed before the words they point at, and code sections are
 * disassembled. Other sections are hex-dumped in rows of 16 bytes. Program-memory addresses are
 * shown as word addresses through word_address with the object's class, and everything else as
 * byte addresses.
 */
#include "tools/m16dump/dump_text.h"

#include <cinttypes>
#include <ctime>
#include <map>
#include <vector>

#include "objlib/coff_format.h"
#include "objlib/coff_types.h"
#include "objlib/disassembler.h"

namespace m16dump {

namespace {

namespace coff = m16::coff;

// Names and texts come from the file: show bytes that are not printable as
// \xNN so that a hostile name cannot play with the terminal.
std::string printable(const char* text) {
  // A null name prints as "(none)", so callers can pass optional names straight through.
  if (text == nullptr) {
    return "(none)";
  }
  std::string shown;
  for (const char* p = text; *p != '\0'; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    // The backslash is escaped as well, so a name that already holds the characters "\x01" cannot
    // be confused with an escaped byte; the test name q, quote, backslash, 0x01, 0xE9 shows as
    // q"\x5c\x01\xe9, with the quote kept.
    if (c < 0x20 || c > 0x7E || c == '\\') {
      char escape[8];
      // Eight bytes hold "\xNN" and its terminator, because c is at most 0xFF.
      std::snprintf(escape, sizeof escape, "\\x%02x", c);
      shown += escape;
    } else {
      shown += static_cast<char>(c);
    }
  }
  return shown;
}

std::string section_label(const m16::coff_object& o, int16_t number) {
  // The reserved section numbers are named before any lookup, so they never reach section_at.
  switch (number) {
    case coff::SECTION_UNDEFINED:
      return "undef";
    case coff::SECTION_ABSOLUTE:
      return "abs";
    case coff::SECTION_DEBUG:
      return "debug";
    default:
      break;
  }
  const m16::coff_section* section = o.section_at(number);
  // A number with no matching section prints on its own, without a name.
  if (section == nullptr) {
    return std::to_string(number);
  }
  return std::to_string(number) + " " + printable(section->name);
}

std::string time_text(uint32_t stamp) {
  const std::time_t t = static_cast<std::time_t>(stamp);
  // gmtime returns null for a time it cannot convert, and strftime returns 0 when the text does
  // not fit; both cases show "?". The test stamp 1000 gives 1970-01-01 00:16:40 UTC.
  const std::tm* utc = std::gmtime(&t);
  char text[40];
  if (utc == nullptr || std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", utc) == 0) {
    return "?";
  }
  return text;
}

// What the disassembler wrote, without the line end some texts carry; an
// undefined word leaves the buffer empty.
std::string instruction_text(const m16::coff_section& section, uint32_t address, const m16::processor_class* cls,
                             int* words) {
  // The buffer starts empty, so a disassembler that writes nothing leaves "" and the result
  // becomes "(undefined)".
  char buffer[128] = "";
  *words = m16::disassemble(*section.image, address, cls, buffer, sizeof buffer);
  std::string text = buffer;
  // Trailing spaces are removed too, so the printed line ends right after the instruction text.
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ')) {
    text.pop_back();
  }
  return text.empty() ? "(undefined)" : text;
}

void print_title(std::FILE* out, const m16::coff_object& o) {
  std::fprintf(out, "%s:     file format coff-morvak16, %s variant\n", printable(o.file_name.c_str()).c_str(),
               o.new_format ? "new" : "old");
}

void print_header(std::FILE* out, const m16::coff_object& o) {
  std::fprintf(out, "\nmagic         0x%04x\n", static_cast<unsigned>(o.magic));
  std::fprintf(out, "time stamp    0x%08" PRIx32 " (%s)\n", o.time_stamp, time_text(o.time_stamp).c_str());
  std::fprintf(out, "flags         0x%04x\n", static_cast<unsigned>(o.flags));
  if (o.processor != nullptr) {
    // processor is null when the object names none; the class name is printed in both branches, so
    // o.cls must not be null here.
    std::fprintf(out, "processor     %s (type 0x%04" PRIx32 ", class %s)\n", m16::processor_name(o.processor, 0),
                 o.processor->coff_type, o.cls->name);
  } else {
    std::fprintf(out, "processor     none (class %s)\n", o.cls->name);
  }
  std::fprintf(out, "sections      %d\n", static_cast<int>(o.number_of_sections));
  std::fprintf(out, "symbols       %" PRIu32 " entries at 0x%" PRIx32 "\n", o.number_of_symbols,
               o.symbol_table_position);
}

void print_section_table(std::FILE* out, const m16::coff_object& o) {
  std::fputs("\nSections (addresses and sizes in bytes):\n", out);
  std::fputs("  Nr Name             Address    Size       Relocs Lines  Symbol  Flags\n", out);
  for (const m16::coff_section* s = o.first_section; s != nullptr; s = s->next) {
    // The Symbol column holds the number of the section's own symbol, or "-" when it has none.
    const std::string symbol = s->symbol != nullptr ? std::to_string(s->symbol->number) : "-";
    char word[32] = "";
    // Only program-memory sections get the word address; in the test, .text at byte 0x20 shows
    // "word address 0x0010".
    if (s->in_program_memory()) {
      std::snprintf(word, sizeof word, ", word address 0x%04" PRIx32,
                    static_cast<uint32_t>(m16::word_address(o.cls, s->address)));
    }
    // The flags are printed in hex and then by name, followed by ", no contents" for a section
    // without an image, such as .bss.
    std::fprintf(out, "  %2d %-16s 0x%08" PRIx32 " 0x%08" PRIx32 " %6u %6u  %-6s  0x%04" PRIx32 " %s%s%s\n", s->number,
                 printable(s->name).c_str(), s->address, s->size, static_cast<unsigned>(s->relocation_count),
                 static_cast<unsigned>(s->line_count), symbol.c_str(), s->flags, section_flag_names(s->flags).c_str(),
                 s->image ? "" : ", no contents", word);
  }
}

using labels_by_value = std::map<uint32_t, std::vector<const m16::coff_symbol*>>;

void print_program_memory(std::FILE* out, const m16::coff_object& o, const m16::coff_section& s,
                          const labels_by_value& labels) {
  // Line entries are keyed by byte address, the unit of address below, while the labels passed in
  // are keyed by symbol value and looked up by word address. In the test, main has value 0x10 and
  // .text starts at byte 0x20.
  std::map<uint32_t, std::vector<const m16::coff_linenum*>> lines;
  for (const m16::coff_linenum* l = s.first_line; l != nullptr; l = l->next) {
    lines[l->address].push_back(l);
  }
  const bool code = (s.flags & coff::SECTION_CODE) != 0;
  for (uint32_t offset = 0; offset < s.size;) {
    const uint32_t address = s.address + offset;
    const auto word_address = static_cast<uint32_t>(m16::word_address(o.cls, address));
    // Each symbol at this word address gets its own heading, so aliases all appear.
    if (const auto l = labels.find(word_address); l != labels.end()) {
      for (const m16::coff_symbol* symbol : l->second) {
        std::fprintf(out, "\n%04" PRIx32 " <%s>:\n", word_address, printable(symbol->name).c_str());
      }
    }
    // Line entries print before the word they point at, one "file:line" per entry.
    if (const auto l = lines.find(address); l != lines.end()) {
      for (const m16::coff_linenum* line : l->second) {
        std::fprintf(out, "      %s:%u\n", source_file_of(line->symbol).c_str(), static_cast<unsigned>(line->line));
      }
    }
    uint16_t word = 0;
    // A single trailing byte cannot form a word, so it prints as an odd byte and ends the section.
    // With size 5, words are read at offsets 0 and 2 and the lone byte at offset 4.
    if (s.size - offset < 2) {
      uint8_t byte = 0;
      if (s.image->read_byte(address, &byte)) {
        std::fprintf(out, "  %04" PRIx32 ":  %02x    (odd byte)\n", word_address, byte);
      }
      break;
    }
    // A word that the image cannot supply prints as "----" and is skipped as one word.
    if (!o.cls->read_word(*s.image, address, &word)) {
      std::fprintf(out, "  %04" PRIx32 ":  ----\n", word_address);
      offset += 2;
      continue;
    }
    // Non-code sections in program memory print one raw word per line and are not disassembled.
    if (!code) {
      std::fprintf(out, "  %04" PRIx32 ":  %04x\n", word_address, static_cast<unsigned>(word));
      offset += 2;
      continue;
    }
    int words = 0;
    const std::string text = instruction_text(s, address, o.cls, &words);
    std::fprintf(out, "  %04" PRIx32 ":  %04x  %s\n", word_address, static_cast<unsigned>(word), text.c_str());
    if (words <= 0) {
      break;  // a class without an instruction set: the text says so once
    }
    // When an instruction is two words long, the next line starts 4 bytes on, so its operand word
    // is not decoded as an instruction of its own.
    offset += 2 * static_cast<uint32_t>(words);
  }
}

void print_data_memory(std::FILE* out, const m16::coff_section& s) {
  // Each row is headed by its byte address. The last row stops at the end of the section, and
  // bytes the image cannot supply show as "--".
  for (uint32_t offset = 0; offset < s.size; offset += 16) {
    std::fprintf(out, "  %04" PRIx32 ": ", s.address + offset);
    for (uint32_t j = offset; j < offset + 16 && j < s.size; ++j) {
      uint8_t byte = 0;
      if (s.image->read_byte(s.address + j, &byte)) {
        std::fprintf(out, " %02x", byte);
      } else {
        std::fputs(" --", out);
      }
    }
    std::fputc('\n', out);
  }
}

void print_contents(std::FILE* out, const m16::coff_object& o) {
  // Labels: the symbols of each section by value, gathered once.
  std::map<int, labels_by_value> labels;
  for (const m16::coff_symbol* s = o.first_symbol; s != nullptr; s = s->next) {
    // Section, block and function symbols are left out, so only ordinary symbols head the
    // disassembly; symbols with no section are skipped as well.
    if (s->section != nullptr && s->storage_class != coff::CLASS_SECTION && s->storage_class != coff::CLASS_BLOCK &&
        s->storage_class != coff::CLASS_FUNCTION) {
      // Grouping by section number and then by value lets one lookup per section give its labels
      // in address order.
      labels[s->section->number][s->value].push_back(s);
    }
  }
  // This empty map is used for sections that have no labels; it is static so the reference passed
  // on stays valid.
  static const labels_by_value no_labels;
  for (const m16::coff_section* s = o.first_section; s != nullptr; s = s->next) {
    // Sections with no image or no size, such as .bss, have nothing to show.
    if (!s->image || s->size == 0) {
      continue;
    }
    const auto l = labels.find(s->number);
    if (s->in_program_memory()) {
      std::fprintf(out, "\n%s of section %s (word addresses):\n",
                   (s->flags & coff::SECTION_CODE) != 0 ? "Disassembly" : "Contents", printable(s->name).c_str());
      print_program_memory(out, o, *s, l != labels.end() ? l->second : no_labels);
    } else {
      std::fprintf(out, "\nContents of section %s:\n", printable(s->name).c_str());
      print_data_memory(out, *s);
    }
  }
}

void print_aux(std::FILE* out, const m16::coff_aux& a, uint32_t entry_size) {
  // The indent puts each aux line under the symbol it belongs to.
  std::fputs("                  ", out);
  switch (a.kind) {
    case coff::AUX_FILE:
      std::fprintf(out, "[file] %s (number %" PRIu32 ", flag %u)\n", printable(a.file).c_str(), a.number,
                   static_cast<unsigned>(a.flag));
      break;
    case coff::AUX_SECTION:
      std::fprintf(out, "[section] length 0x%" PRIx32 ", %u relocations, %u lines\n", a.length,
                   static_cast<unsigned>(a.relocations), static_cast<unsigned>(a.lines));
      break;
    case coff::AUX_DIRECT:
      std::fprintf(out, "[direct] command %u: %s\n", static_cast<unsigned>(a.command), printable(a.text).c_str());
      break;
    case coff::AUX_IDENT:
      std::fprintf(out, "[ident] %s\n", printable(a.text).c_str());
      break;
    case coff::AUX_SYMBOL_REFERENCE:
      if (a.symbol != nullptr) {
        std::fprintf(out, "[symbol reference] %s (index %" PRIu32 "), value 0x%" PRIx32 "\n",
                     printable(a.symbol->name).c_str(), a.symbol->number, a.value);
      } else {
        std::fprintf(out, "[symbol reference] none, value 0x%" PRIx32 "\n", a.value);
      }
      break;
    default: {
      const char* name = a.kind == coff::AUX_FUNCTION      ? "function"
                         : a.kind == coff::AUX_BLOCK_BEGIN ? "block begin"
                         : a.kind == coff::AUX_BLOCK_END   ? "block end"
                                                           : "raw";
      std::fprintf(out, "[%s]", name);
      // Raw bytes are capped at the symbol table's entry size, so a raw entry never prints more
      // bytes than one entry holds.
      for (uint32_t i = 0; i < entry_size && i < a.bytes.size(); ++i) {
        std::fprintf(out, " %02x", a.bytes[i]);
      }
      std::fputc('\n', out);
      break;
    }
  }
}

// A number and its name, if it has one: "2 external".
std::string named(long long number, const char* name) {
  return name != nullptr ? std::to_string(number) + " " + name : std::to_string(number);
}

void print_symbols(std::FILE* out, const m16::coff_object& o) {
  std::fputs("\nSymbols:\n", out);
  std::fputs("  Index  Value       Section              Type              Derived     Class                   Name\n",
             out);
  for (const m16::coff_symbol* s = o.first_symbol; s != nullptr; s = s->next) {
    std::fprintf(out, "  %5" PRIu32 "  0x%08" PRIx32 "  %-20s %-17s %-11s %-23s %s\n", s->number, s->value,
                 section_label(o, s->section_number).c_str(), named(s->type, coff::base_type_name(s->type)).c_str(),
                 named(s->derived_type, coff::derived_type_name(s->derived_type)).c_str(),
                 named(s->storage_class, coff::storage_class_name(s->storage_class)).c_str(),
                 printable(s->name).c_str());
    // The "[C type]" line appears only when symbol_type_text gives text for the symbol.
    if (const std::string c_type = coff::symbol_type_text(o, *s); !c_type.empty()) {
      std::fprintf(out, "                  [C type] %s\n", printable(c_type.c_str()).c_str());
    }
    for (const m16::coff_aux* a = s->aux; a != nullptr; a = a->next) {
      print_aux(out, *a, o.symbol_entry_size);
    }
  }
}

void print_lines(std::FILE* out, const m16::coff_object& o) {
  for (const m16::coff_section* s = o.first_section; s != nullptr; s = s->next) {
    if (s->first_line == nullptr) {
      continue;
    }
    const bool program = s->in_program_memory();
    std::fprintf(out, "\nLine numbers of section %s (%s addresses):\n", printable(s->name).c_str(),
                 program ? "word" : "byte");
    for (const m16::coff_linenum* l = s->first_line; l != nullptr; l = l->next) {
      // Addresses follow the heading: word addresses for program memory, byte addresses for
      // everything else.
      const uint32_t address = program ? static_cast<uint32_t>(m16::word_address(o.cls, l->address)) : l->address;
      std::fprintf(out, "  %04" PRIx32 "  %s:%u\n", address, source_file_of(l->symbol).c_str(),
                   static_cast<unsigned>(l->line));
    }
  }
}

}  // namespace

std::string section_flag_names(uint32_t flags) {
  std::string names;
  // Names are joined by a comma with no space, in the fixed order code, data, bss, program-data;
  // the test's flags 0x0080 give "bss".
  const auto add = [&](uint32_t bit, const char* name) {
    if ((flags & bit) != 0) {
      names += names.empty() ? "" : ",";
      names += name;
    }
  };
  add(coff::SECTION_CODE, "code");
  add(coff::SECTION_DATA, "data");
  add(coff::SECTION_BSS, "bss");
  add(coff::SECTION_PROGRAM_DATA, "program-data");
  return names.empty() ? "none" : names;
}

std::string source_file_of(const m16::coff_symbol* symbol) {
  if (symbol == nullptr) {
    return "?";
  }
  // The file aux entry is preferred over the name, because the file symbol in the tests is named
  // ".file" and not after its source.
  if (symbol->aux != nullptr && symbol->aux->kind == coff::AUX_FILE) {
    return printable(symbol->aux->file);
  }
  // A symbol with neither a file entry nor a name is identified by its index.
  if (symbol->name == nullptr) {
    return "?(index " + std::to_string(symbol->number) + ")";
  }
  return printable(symbol->name);
}

void dump_text(std::FILE* out, const m16::coff_object& object, unsigned parts) {
  // The title line is printed whatever parts holds, so parts 0 gives only the title; the parts
  // then follow in this fixed order, whatever order the options came in.
  print_title(out, object);
  if ((parts & PART_FILE_HEADER) != 0) print_header(out, object);
  if ((parts & PART_SECTION_HEADERS) != 0) print_section_table(out, object);
  if ((parts & PART_CONTENTS) != 0) print_contents(out, object);
  if ((parts & PART_SYMBOLS) != 0) print_symbols(out, object);
  if ((parts & PART_LINE_NUMBERS) != 0) print_lines(out, object);
}

}  // namespace m16dump
