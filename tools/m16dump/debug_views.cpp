/*
 * Backs the --lines, --words and --variables modes. Each mode stores the source directory in the
 * debug server's settings and loads the object with the server's own loader. It then walks one of
 * the server's global tables and prints one line per entry. At the end it checks that standard
 * output was written. The loops read those tables only after load has run, so a mode can't print
 * before its load.
 */
#include "tools/m16dump/debug_views.h"

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "server/debuginfo/debug_tables.h"
#include "server/debuginfo/loader.h"
#include "server/startup/server_settings.h"

namespace m16dump {

namespace {

// The directory goes into the server settings before load_debug_info runs.
void load(const char* object_path, const char* source_dir) {
  icdserver::settings.sourceDir = std::string(source_dir);
  icdserver::load_debug_info(object_path);
}

// A SOURCEDIR that is not there changes what the tables say (no equate files,
// every source file counts as library code) without failing: say so.
void check_source_dir(const char* source_dir, const char* consequence) {
  // The error_code overloads keep a path that cannot be examined from throwing; such a path is
  // treated as no directory.
  std::error_code error;
  if (!std::filesystem::is_directory(source_dir, error)) {
    std::fprintf(stderr, "m16dump: warning: source directory '%s' %s; %s\n", source_dir,
                 std::filesystem::exists(source_dir, error) ? "is not a directory" : "does not exist", consequence);
    std::fflush(stderr);
  }
}

// A write error can sit in the stream until the flush, so both the flush result and ferror decide
// the exit status: 1 on failure, else 0.
int finish() {
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::perror("m16dump: cannot write the output");
    return 1;
  }
  return 0;
}

}  // namespace

int show_lines(const char* object_path, const char* source_dir) {
  check_source_dir(source_dir, "every source file counts as library code");
  load(object_path, source_dir);
  // One look at the disk per file, not per line.
  std::map<std::string, char, std::less<>> kinds;
  // Entries come out in line_table's key order; kinds holds each file's 'l' or 'u', so
  // source_missing runs once per file name.
  for (const auto& [address, record] : icdserver::line_table) {
    auto kind = kinds.find(record->file);
    if (kind == kinds.end()) {
      kind = kinds.emplace(record->file, icdserver::source_missing(record->file) ? 'l' : 'u').first;
    }
    std::printf("0x%04x|%s|%u|%c\n", static_cast<unsigned>(address), record->file, record->line, kind->second);
  }
  return finish();
}

int show_words(const char* object_path) {
  // "." is passed because --words takes no SOURCEDIR, and no directory warning is given.
  load(object_path, ".");
  for (const auto& [address, value] : icdserver::code_word_table) {
    std::printf("0x%04x|0x%x\n", static_cast<unsigned>(address), value);
  }
  return finish();
}

int show_variables(const char* object_path, const char* source_dir) {
  check_source_dir(source_dir, "no equate files are read");
  load(object_path, source_dir);
  // Walks the list from its head; a null name prints as empty and a null module as "-".
  for (const icdserver::variable_record* r = icdserver::variable_list; r != nullptr; r = r->next) {
    std::printf("%s|%s|%d\n", r->name != nullptr ? r->name : "", r->module != nullptr ? r->module : "-", r->address);
  }
  return finish();
}

}  // namespace m16dump
