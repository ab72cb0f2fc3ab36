// The debugged program's debug information: which source line each code
// address belongs to, which program word sits at each code address, and where
// each named variable lives. Filled once at start-up, then only read.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "common/source_dirs.h"

namespace icdserver {

struct line_record {
  const char* file;  ///< base name of the source file; owned by the loaded object
  uint32_t line;
};

struct variable_record {
  const char* name;    ///< may be null: the record then never matches
  const char* module;  ///< equate file path without ".equ"; null for object symbols
  int32_t address;     ///< data-memory address
  variable_record* next;
};

/// Word address -> line. Entering a present key replaces its record.
extern std::map<int32_t, const line_record*> line_table;
/// Address -> program word (code) or data byte (initialised data).
extern std::map<int32_t, uint32_t> code_word_table;
/// Newest record first.
extern variable_record* variable_list;

/// Makes a new line record that lives until the process ends.
const line_record* make_line_record(const char* file, uint32_t line);
/// Makes a new variable record (not yet in the list) that lives until the process ends.
variable_record* make_variable_record(const char* name, const char* module, int32_t address);
/// Keeps a copy of text alive until the process ends and returns it.
const char* keep_text(std::string text);

/// Empties the tables and releases every record and kept text. The server
/// never calls it (its records live until the process ends); tests and fuzz
/// targets do, between cases.
void reset_debug_tables();

/// Puts record at the head of variable_list.
void add_variable(variable_record* record);
/// With no module: the first record of that name. With a module: the first
/// record of that module and name. Null when none matches.
const variable_record* find_variable(const char* module, const char* name);

/// The record entered for exactly this word address, or null.
const line_record* line_at_address(int32_t address);
/// Lowest word address whose record has this line and the base name of file; -1 if none.
int32_t address_of_line(const char* file, int line);
/// The stored value, or 0xFFFF when the address has no entry.
uint32_t code_word_at(int32_t address);

/// 1 when source_file_exists gives 0 or less for file, else 0.
int source_missing(const char* file);
/// 1 when a file of that name opens in sourceDir or in its parent, else 0.
int source_file_exists(const char* name);
/// The parent directory of dir, ending in its separator (common/source_dirs.h).
using m16paths::parent_directory;
/// The text after the last '\' or '/' of path (the whole path when it has neither).
const char* path_base_name(const char* path);

}  // namespace icdserver
