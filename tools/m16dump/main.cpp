// m16dump: shows what a morvak16 COFF object holds, for people and scripts.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "objlib/coff_reader.h"
#include "objlib/messages.h"
#include "tools/m16dump/debug_views.h"
#include "tools/m16dump/decode_words.h"
#include "tools/m16dump/dump_json.h"
#include "tools/m16dump/dump_text.h"

namespace {

void usage(std::FILE* out) {
  std::fputs(
      "usage: m16dump FILE                 readable dump of a COFF object\n"
      "       m16dump --json FILE          the object as one JSON object\n"
      "       m16dump --lines OBJECT [SOURCEDIR]\n"
      "                                    the debugger's line table\n"
      "       m16dump --words OBJECT       the debugger's program words\n"
      "       m16dump --variables OBJECT SOURCEDIR\n"
      "                                    the debugger's variables\n"
      "       m16dump --decode WORD...     decode program words (hex)\n"
      "       m16dump --decode-all         decode all 65536 words\n"
      "       m16dump --help\n"
      "\n"
      "The readable dump shows the file header, the processor, the sections with\n"
      "their flags, the contents of each section (code disassembled by word\n"
      "address, annotated with symbols and source lines), the symbols with their\n"
      "auxiliary entries, and the line entries as file:line.\n"
      "\n"
      "--lines, --words and --variables load the object (and the equate files\n"
      "*.equ of SOURCEDIR) as the debug server does and print one line per entry:\n"
      "  --lines      0xADDR|FILE|LINE|u  (|l instead of |u for library code: a\n"
      "               source file found neither in SOURCEDIR, default '.', nor in\n"
      "               its parent), in ascending word-address order\n"
      "  --words      0xADDR|0xVALUE, program words by word address and\n"
      "               initialised data bytes by data address\n"
      "  --variables  NAME|MODULE|ADDRESS, newest first (the order of name\n"
      "               lookups); MODULE is the equate file without .equ, or - for\n"
      "               object symbols; ADDRESS in decimal\n"
      "\n"
      "--json writes the same object as one JSON object on one line: the header\n"
      "fields, the sections with their contents as hex, relocations and lines, and\n"
      "the symbols with their auxiliary entries (see docs/m16dump.md).\n"
      "\n"
      "A malformed object is reported as \"error: ...\" on standard output with exit\n"
      "status 1; warnings (\"warning: ...\") come before the dump. A file that cannot\n"
      "be read is reported on standard error with exit status 1. Wrong usage exits\n"
      "with status 2. Use -- before a FILE whose name starts with '-'.\n",
      out);
}

int usage_error(const char* message, const char* argument) {
  std::fprintf(stderr, "m16dump: %s%s%s\n", message, argument != nullptr ? ": " : "",
               argument != nullptr ? argument : "");
  std::fputs("Try 'm16dump --help'.\n", stderr);
  return 2;
}

int dump_file(const char* path, bool json) {
  const auto object = m16::read_object_file(path);  // reports and exits on failure
  if (json) {
    m16dump::dump_json(stdout, *object);
  } else {
    m16dump::dump_text(stdout, *object);
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "m16dump: cannot write the dump: %s\n", std::strerror(errno));
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  m16::report_out_of_memory_as_error();  // "error: out of memory", status 1, never an abort
  if (argc < 2) {
    usage(stderr);
    return 2;
  }
  const char* mode = argv[1];
  if (std::strcmp(mode, "--help") == 0 || std::strcmp(mode, "-h") == 0) {
    usage(stdout);
    return 0;
  }
  if (std::strcmp(mode, "--decode") == 0) {
    return m16dump::decode_words(argc - 2, argv + 2);
  }
  if (std::strcmp(mode, "--decode-all") == 0) {
    return m16dump::decode_all_words();
  }

  if (std::strcmp(mode, "--lines") == 0) {
    if (argc < 3 || argc > 4) return usage_error("--lines takes OBJECT and an optional SOURCEDIR", nullptr);
    return m16dump::show_lines(argv[2], argc == 4 ? argv[3] : ".");
  }
  if (std::strcmp(mode, "--words") == 0) {
    if (argc != 3) return usage_error("--words takes OBJECT", nullptr);
    return m16dump::show_words(argv[2]);
  }
  if (std::strcmp(mode, "--variables") == 0) {
    if (argc != 4) return usage_error("--variables takes OBJECT and SOURCEDIR", nullptr);
    return m16dump::show_variables(argv[2], argv[3]);
  }

  bool json = false;
  const char* path = nullptr;
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (!options_done && std::strcmp(arg, "--") == 0) {
      options_done = true;
    } else if (!options_done && std::strcmp(arg, "--json") == 0) {
      json = true;
    } else if (!options_done && arg[0] == '-' && arg[1] != '\0') {
      return usage_error("unknown option", arg);
    } else if (path != nullptr) {
      return usage_error("more than one file given", arg);
    } else {
      path = arg;
    }
  }
  if (path == nullptr) {
    return usage_error("no object file given", nullptr);
  }
  return dump_file(path, json);
}
