/*
 * Turns m16dump's arguments into a command: a mode, the chosen dump parts and the operands. A mode
 * word from TABLE_MODES is looked for only right after the program name, and it takes every later
 * argument as an operand, checked only for their count. Otherwise one loop reads options and
 * files: --help and --version return at once, short clusters and long names OR their part bits
 * into one mask, and "--" makes every later argument a file. After the loop come the cross-checks:
 * --json excludes part options, and exactly one file must be given. Each failure prints through
 * m16cli::usage_error and then returns a default command, whose mode is usage_error.
 */
#include "tools/m16dump/command_line.h"

#include <cstring>

#include "common/cli.h"
#include "tools/m16dump/dump_text.h"

namespace m16dump {

namespace {

// The name at the front of every usage message printed here.
constexpr const char* PROGRAM = "m16dump";

/// The options that choose parts of the readable dump, short and long, with
/// the letters readers of other object dumps know them by.
struct part_option {
  char letter;
  const char* long_name;
  // A second spelling accepted like long_name; null where there is none, which is() never matches.
  const char* other_long_name;
  // The dump_part bit that this option ORs into command::parts.
  unsigned part;
};
// Both the short-cluster loop and the long-option loop search this table, so a letter or name
// given twice only sets the same bit again.
constexpr part_option PART_OPTIONS[] = {
    {'f', "--file-header", "--file-headers", PART_FILE_HEADER},
    {'h', "--section-headers", "--headers", PART_SECTION_HEADERS},
    {'d', "--disassemble", "--contents", PART_CONTENTS},
    {'t', "--syms", "--symbols", PART_SYMBOLS},
    {'l', "--line-numbers", nullptr, PART_LINE_NUMBERS},
};

// Exact match only: "--sym" does not match "--syms", and a null name matches nothing.
bool is(const char* argument, const char* name) { return name != nullptr && std::strcmp(argument, name) == 0; }

// A default command has mode::usage_error, parts 0 and no operands; callers print the message
// before returning it.
command failed() { return command{}; }

// Copies argv[first] up to argv[argc - 1] into operands; first equal to argc gives none, as help
// and version use.
command with_operands(mode what, int first, int argc, char** argv) {
  command c;
  c.what = what;
  for (int i = first; i < argc; ++i) {
    c.operands.emplace_back(argv[i]);
  }
  return c;
}

// The modes that take their own operands: the mode word comes first.
struct table_mode {
  const char* name;
  mode what;
  int min_operands;
  int max_operands;  ///< -1: any number
  const char* wrong_count;
};
// Matched only at argv[1]: "m16dump a.o --lines" reads --lines as an unknown long option. --decode
// passes this count check with any number of words, including none.
constexpr table_mode TABLE_MODES[] = {
    {"--lines", mode::lines, 1, 2, "--lines takes OBJECT and an optional SOURCEDIR"},
    {"--words", mode::words, 1, 1, "--words takes OBJECT"},
    {"--variables", mode::variables, 2, 2, "--variables takes OBJECT and SOURCEDIR"},
    {"--decode", mode::decode, 0, -1, nullptr},  // the words are checked when decoded
    {"--decode-all", mode::decode_all, 0, 0, "--decode-all takes no operands"},
};

bool parse_table_mode(int argc, char** argv, command* c) {
  // Everything after the mode word counts: "m16dump --lines a.o src" has argc 4, so operands is 2,
  // inside 1 to 2.
  const int operands = argc - 2;
  for (const table_mode& m : TABLE_MODES) {
    if (!is(argv[1], m.name)) {
      continue;
    }
    // A max_operands of -1 turns off the upper bound.
    if (operands < m.min_operands || (m.max_operands >= 0 && operands > m.max_operands)) {
      m16cli::usage_error(PROGRAM, "%s", m.wrong_count);
      *c = failed();
    } else {
      *c = with_operands(m.what, 2, argc, argv);
    }
    // True means the mode word matched, whether or not its count was right, so the caller returns
    // c as it is and scans no options.
    return true;
  }
  return false;
}

// One short-option cluster ("-ht"): adds its parts, false for a letter that is none.
bool add_short_parts(const char* cluster, unsigned* parts) {
  // Starts after the '-': "-ht" adds PART_SECTION_HEADERS, then PART_SYMBOLS.
  for (const char* letter = cluster + 1; *letter != '\0'; ++letter) {
    bool known = false;
    for (const part_option& o : PART_OPTIONS) {
      if (*letter == o.letter) {
        *parts |= o.part;
        known = true;
      }
    }
    if (!known) {
      m16cli::usage_error(PROGRAM, "unknown option '-%c'", *letter);
      return false;
    }
  }
  return true;
}

}  // namespace

// argv[1] is read only when argc is at least 2; a bare "m16dump" falls through to the "no object
// file given" error.
command parse_command_line(int argc, char** argv) {
  if (argc >= 2) {
    command table;
    if (parse_table_mode(argc, argv, &table)) {
      return table;
    }
  }
  bool json = false;
  unsigned parts = 0;
  std::vector<std::string> files;
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    // Counts as a file after "--", when the argument does not start with '-', or when it is "-"
    // alone.
    if (options_done || arg[0] != '-' || arg[1] == '\0') {
      files.emplace_back(arg);
      continue;
    }
    if (is(arg, "--")) {
      options_done = true;
    } else if (is(arg, "--help")) {
      // Returns before any later argument is looked at; arguments before it have already been
      // checked and could have failed.
      return with_operands(mode::help, argc, argc, argv);
    } else if (is(arg, "--version")) {
      return with_operands(mode::version, argc, argc, argv);
    } else if (is(arg, "--json")) {
      json = true;
    } else if (arg[1] != '-') {
      if (!add_short_parts(arg, &parts)) {
        return failed();
      }
    } else {
      // Both spellings of a long option set the same bit, so "--syms" and "--symbols" are the same
      // request.
      bool known = false;
      for (const part_option& o : PART_OPTIONS) {
        if (is(arg, o.long_name) || is(arg, o.other_long_name)) {
          parts |= o.part;
          known = true;
        }
      }
      if (!known) {
        m16cli::usage_error(PROGRAM, "unknown option '%s'", arg);
        return failed();
      }
    }
  }
  // Checked after the loop, so the order does not matter: "-t --json f" and "--json -t f" both
  // fail.
  if (json && parts != 0) {
    m16cli::usage_error(PROGRAM, "--json writes the whole object; it takes none of -f, -h, -d, -t, -l");
    return failed();
  }
  if (files.empty()) {
    m16cli::usage_error(PROGRAM, "no object file given");
    return failed();
  }
  // Only the second file is named in the message, however many follow it.
  if (files.size() > 1) {
    m16cli::usage_error(PROGRAM, "more than one file given: '%s'", files[1].c_str());
    return failed();
  }
  command c;
  c.what = json ? mode::json : mode::dump;
  // With no part option, the whole readable dump is shown.
  c.parts = parts != 0 ? parts : PART_ALL;
  c.operands = std::move(files);
  return c;
}

// Writes the whole --help text as one fixed string.
void print_usage(std::FILE* out) {
  std::fputs(
      "Usage: m16dump [-fhdtl] FILE         readable dump of a COFF object\n"
      "       m16dump --json FILE           the object as one JSON object\n"
      "       m16dump --lines OBJECT [SOURCEDIR]\n"
      "                                     the debugger's line table\n"
      "       m16dump --words OBJECT        the debugger's program words\n"
      "       m16dump --variables OBJECT SOURCEDIR\n"
      "                                     the debugger's variables\n"
      "       m16dump --decode WORD...      decode program words (hex)\n"
      "       m16dump --decode-all          decode all 65536 words\n"
      "       m16dump --help | --version\n"
      "\n"
      "The readable dump shows the file header, the sections with their flags,\n"
      "the contents of each section (code disassembled by word address,\n"
      "annotated with symbols and source lines), the symbols with their\n"
      "auxiliary entries, and the line entries as file:line. These options show\n"
      "only the parts named (they combine: -ht):\n"
      "  -f, --file-header       the file header: magic, time stamp, processor\n"
      "  -h, --section-headers   the section table\n"
      "  -d, --disassemble       the section contents, code disassembled\n"
      "  -t, --syms              the symbol table\n"
      "  -l, --line-numbers      the line entries of each section\n"
      "Use -- before a FILE whose name starts with '-'.\n"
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
      "--json writes the object as one JSON object on one line, with\n"
      "\"format_version\" and the reader's \"warnings\" first; a file that is\n"
      "malformed or cannot be read gives {\"format_version\", \"warnings\",\n"
      "\"error\"} (see docs/m16dump.md).\n"
      "\n"
      "Errors and warnings go to standard error as \"m16dump: ...\".\n"
      "\n"
      "Exit status:\n"
      "  0  the output was written\n"
      "  1  the object is malformed or cannot be read, or the output cannot be\n"
      "     written\n"
      "  2  wrong usage\n",
      out);
}

}  // namespace m16dump
