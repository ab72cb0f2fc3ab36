// Loads the debugged program's debug information at start-up: the COFF object
// (program words, line numbers, data symbols) and the project's equate files.
#pragma once

#include "objlib/coff_reader.h"

namespace icdserver {

/// Empties line_table and code_word_table, reads the object (a bad object ends
/// the process with the library's message), enters its program words, lines
/// and data symbols, then loads the equate files of settings.sourceDir.
/// Always returns 0. The object stays loaded for the life of the process.
int load_debug_info(const char* object_path);

/// Enters every line entry from first on along its list into line_table,
/// under the word address of the entry; a later entry replaces an earlier one.
int fill_line_table(const m16::processor_class* cls, const m16::coff_linenum* first);

/// Enters the contents of one section into code_word_table: program words of
/// code and program-memory data under their word addresses, bytes of other
/// sections under their own addresses, until the first absent byte.
int fill_code_words(const m16::processor_class* cls, const m16::coff_section& section);

/// The name held by the file auxiliary entry of a source-file symbol; "" when
/// the symbol has none.
const char* source_file_name(const m16::coff_symbol* symbol);

}  // namespace icdserver
