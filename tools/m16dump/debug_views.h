// The m16dump modes that show what the debug server knows about a program
// once it has loaded the object and the equate files: one line per entry, in
// forms that scripts can read.
#pragma once

namespace m16dump {

/// `--lines OBJECT [SOURCEDIR]`: "0x%04x|FILE|LINE|u" per line_table entry in
/// ascending address order, "|l" instead of "|u" for library code (a source
/// file found neither in SOURCEDIR nor in its parent). Warns when SOURCEDIR is
/// no directory.
int show_lines(const char* object_path, const char* source_dir);

/// `--words OBJECT`: "0x%04x|0x%x" per code_word_table entry in key order.
int show_words(const char* object_path);

/// `--variables OBJECT SOURCEDIR`: "NAME|MODULE|ADDRESS" per variable record
/// from the head of the list; MODULE is "-" for object symbols, ADDRESS decimal.
/// Warns when SOURCEDIR is no directory.
int show_variables(const char* object_path, const char* source_dir);

}  // namespace m16dump
