// Equate files: one variable per line, "VALUE NAME", found as *.equ in the
// project directory.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace icdserver {

/// The value and name of one equate line (one piece of at most 1022 characters).
struct equate_entry {
  int32_t value;
  std::string name;
};

/// Parses one line: trailing CR, LF and blanks go; the value is read as strtol
/// with base 16 reads it (no digits: 0, and the number ends at the line's
/// start); exactly one separator character follows it; the rest is the name.
equate_entry parse_equate_line(std::string_view line);

/// The equate files of dir in the order they are loaded: names ending in ".equ"
/// in any letter case, sorted by name. Each path is dir and the name joined
/// with the platform's separator (no separator added when dir ends in one).
std::vector<std::string> find_equate_files(const std::string& dir);

/// Loads every equate file of settings.sourceDir; a missing directory or no
/// match loads nothing and reports nothing.
void load_equate_files();

/// Adds one variable record per line of the file at the head of variable_list,
/// with the path minus its last four characters as their module. A file that
/// cannot be opened is skipped.
void load_equate_file(const std::string& path);

/// The same for the bytes of a file that was read from path.
void load_equate_text(const std::string& path, const std::string& bytes);

}  // namespace icdserver
