// `m16dump [-fhdtl] FILE`: a readable dump of an object: header, processor,
// sections with their flags and contents (code disassembled by word address),
// symbols with their auxiliary entries, and line entries as file:line.
#pragma once

#include <cstdio>
#include <string>

#include "objlib/coff_reader.h"

namespace m16dump {

/// The parts of the readable dump; the title line ("FILE:     file format
/// ...") comes before any of them.
enum dump_part : unsigned {
  PART_FILE_HEADER = 1,      ///< -f: magic, time stamp, flags, processor, counts
  PART_SECTION_HEADERS = 2,  ///< -h: the section table
  PART_CONTENTS = 4,         ///< -d: section contents, code disassembled
  PART_SYMBOLS = 8,          ///< -t: the symbol table
  PART_LINE_NUMBERS = 16,    ///< -l: the line entries of each section
  PART_ALL = 31,
};

/// Writes the title line and the parts (dump_part bits) in the order above.
void dump_text(std::FILE* out, const m16::coff_object& object, unsigned parts = PART_ALL);

/// Names of the section flags set in flags ("code", "data", "bss",
/// "program-data"), separated by commas; "none" when there are none of them.
std::string section_flag_names(uint32_t flags);

/// The source file a line entry's symbol stands for: the file name of its
/// file auxiliary entry, else the symbol's name.
std::string source_file_of(const m16::coff_symbol* symbol);

}  // namespace m16dump
