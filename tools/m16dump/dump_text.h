// `m16dump FILE`: a readable dump of an object: header, processor, sections
// with their flags and contents (code disassembled by word address), symbols
// with their auxiliary entries, and line entries as file:line.
#pragma once

#include <cstdio>
#include <string>

#include "objlib/coff_reader.h"

namespace m16dump {

void dump_text(std::FILE* out, const m16::coff_object& object);

/// Names of the section flags set in flags ("code", "data", "bss",
/// "program-data"), separated by commas; "none" when there are none of them.
std::string section_flag_names(uint32_t flags);

/// The source file a line entry's symbol stands for: the file name of its
/// file auxiliary entry, else the symbol's name.
std::string source_file_of(const m16::coff_symbol* symbol);

}  // namespace m16dump
