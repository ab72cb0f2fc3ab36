// m16as: the morvak16 assembler. Reads one source file and writes its COFF
// object; on any error it writes nothing.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <filesystem>
#include <string>

#include "common/cli.h"
#include "common/console.h"
#include "objlib/coff_writer.h"
#include "tools/m16as/assembler.h"
#include "tools/m16as/object_file.h"

namespace {

// Prefix of every message, and the name passed to the shared usage and version helpers.
constexpr const char* PROGRAM = "m16as";

void usage() {
  std::fputs(
      "Usage: m16as [-o OBJECT] SOURCE\n"
      "       m16as --help | --version\n"
      "\n"
      "Assembles the morvak16 source SOURCE into the COFF object OBJECT (by default\n"
      "SOURCE with the extension .cof), for m16dump, icdserver and icdsim.\n"
      "\n"
      "The source has one instruction a line in the disassembler's syntax\n"
      "(\"MOV R0, #0x1f\", \"JMP #0x10\"), with labels (\"loop:\"), expressions\n"
      "(label, label+1, 0x20-1), ';' comments and the directives .code .data .bss\n"
      ".org .db .dw .ds .equ .global .func .endfunc .file .line .processor, and\n"
      "for the debugger's C types .type .struct .union .enum .member .ends .param\n"
      ".local .static.\n"
      "docs/m16as.md describes the language.\n"
      "\n"
      "Errors in the source go to standard error as FILE:LINE:COLUMN: error: TEXT;\n"
      "then no object is written. The object's time stamp is SOURCE_DATE_EPOCH\n"
      "when that is set, else the current time.\n"
      "\n"
      "  -o, --output OBJECT   where to write the object\n"
      "  --help                this text\n"
      "  --version             the program's version\n"
      "\n"
      "Exit status:\n"
      "  0  the object was written\n"
      "  1  the source has errors, or a file cannot be read or written\n"
      "  2  wrong usage\n",
      stdout);
}

// SOURCE_DATE_EPOCH is used only when it is a complete decimal number of at most 0xFFFFFFFF; an
// empty, malformed or larger value falls back to the current time, truncated to 32 bits.
uint32_t time_stamp() {
  if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH"); epoch != nullptr && *epoch != '\0') {
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(epoch, &end, 10);
    // *end == '\0' rejects trailing text such as "12abc"; errno catches numbers beyond unsigned
    // long long.
    if (errno == 0 && *end == '\0' && value <= 0xFFFFFFFF) return static_cast<uint32_t>(value);
  }
  return static_cast<uint32_t>(std::time(nullptr));
}

/// The largest source read: far beyond any program for 64K words, and a
/// bound for a file or pipe that never ends.
constexpr size_t SOURCE_LIMIT = size_t{16} << 20;

// Reads the whole file, at most SOURCE_LIMIT bytes; false with *reason when
// that fails.
bool read_source(const std::string& path, std::string& text, std::string* reason) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    *reason = std::strerror(errno);
    return false;
  }
  char buffer[65536];
  size_t got = 0;
  // Reading stops once text exceeds the limit, so at most one chunk past SOURCE_LIMIT is read;
  // that is enough to tell an endless input such as /dev/zero from a file of exactly the limit.
  while (text.size() <= SOURCE_LIMIT && (got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
    text.append(buffer, got);
  }
  // errno is saved before fclose can change it; ferror tells whether fread actually failed or only
  // reached the end.
  const int error = errno;
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) {
    *reason = std::strerror(error);
    return false;
  }
  if (text.size() > SOURCE_LIMIT) {
    *reason = "larger than " + std::to_string(SOURCE_LIMIT >> 20) + " MiB; not a source file";
    return false;
  }
  return true;
}

}  // namespace

// Exits 0 when the object is written, 1 for source errors or unreadable or unwritable files, and 2
// for usage errors, all through m16cli::usage_error.
int main(int argc, char** argv) {
  std::string source;
  std::string output;
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Options count only before "--"; after it every argument, even one starting with '-', is a
    // source name.
    if (!options_done && (arg == "--help" || arg == "-h")) {
      usage();
      return 0;
    }
    if (!options_done && arg == "--version") {
      m16cli::print_version(PROGRAM);
      return 0;
    }
    if (!options_done && arg == "--") {
      options_done = true;
    } else if (!options_done && (arg == "-o" || arg == "--output")) {
      if (i + 1 == argc) return m16cli::usage_error(PROGRAM, "%s needs a file name", arg.c_str());
      output = argv[++i];
    } else if (!options_done && arg.size() > 1 && arg[0] == '-') {
      return m16cli::usage_error(PROGRAM, "unknown option %s", arg.c_str());
    } else if (!source.empty()) {
      return m16cli::usage_error(PROGRAM, "more than one source file given: %s", arg.c_str());
    } else {
      source = arg;
    }
  }
  if (source.empty()) return m16cli::usage_error(PROGRAM, "no source file given");
  // Example: "prog.s" gives "prog.cof" and "noext" gives "noext.cof"; "a.cof" gives itself and is
  // refused below.
  if (output.empty()) output = std::filesystem::path(source).replace_extension(".cof").string();
  std::error_code same_error;
  // equivalent reports false into same_error when either path does not exist; when both exist it
  // catches spellings such as "./a.s" for "a.s".
  if (output.empty() || output == source || std::filesystem::equivalent(output, source, same_error)) {
    return m16cli::usage_error(PROGRAM, "the object would replace the source; name it with -o");
  }

  std::error_code kind_error;
  // Checked before the source is read, so a directory output fails early and stays untouched; an
  // error in the check leaves the result false.
  if (std::filesystem::is_directory(output, kind_error)) {
    m16console::print(stderr, "%s: cannot write %s: it is a directory\n", PROGRAM, output.c_str());
    return 1;
  }

  std::string text;
  std::string reason;
  if (!read_source(source, text, &reason)) {
    m16console::print(stderr, "%s: cannot read %s: %s\n", PROGRAM, source.c_str(), reason.c_str());
    return 1;
  }
  // Every diagnostic is printed, in order, before a missing object ends the run with status 1.
  const m16as::assembly result = m16as::assemble(text, time_stamp());
  for (const m16as::diagnostic& d : result.errors) {
    m16console::print(stderr, "%s\n", m16as::format_diagnostic(source, d).c_str());
  }
  if (!result.object) return 1;
  std::vector<uint8_t> bytes;
  try {
    // Laying out can throw; that is reported with status 1 before any file is created.
    bytes = result.object->bytes();
  } catch (const std::exception& e) {
    m16console::print(stderr, "%s: cannot lay out the object: %s\n", PROGRAM, e.what());
    return 1;
  }
  // Never through the output's name: a new file beside it, renamed over it
  // once complete, so that a failed write leaves no partial object and no
  // file or link of the user's is written through.
  if (!m16as::replace_file(output, bytes, &reason)) {
    m16console::print(stderr, "%s: cannot write %s: %s\n", PROGRAM, output.c_str(), reason.c_str());
    return 1;
  }
  return 0;
}
