// m16dump: shows what a morvak16 COFF object holds, for people and scripts.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/cli.h"
#include "objlib/coff_reader.h"
#include "objlib/messages.h"
#include "tools/m16dump/command_line.h"
#include "tools/m16dump/debug_views.h"
#include "tools/m16dump/decode_words.h"
#include "tools/m16dump/dump_json.h"
#include "tools/m16dump/dump_text.h"
#include "tools/m16dump/reports.h"

namespace {

// Flushes standard output and checks its error flag, so a failed write becomes a message and
// status 1 instead of going unnoticed at exit.
int finish_output() {
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "m16dump: cannot write the output: %s\n", std::strerror(errno));
    return 1;
  }
  return 0;
}

int dump_text_file(const std::string& path, unsigned parts) {
  const auto object = m16::read_object_file(path);  // reports and exits on failure
  // The object is dereferenced without a check because a failed read never returns here.
  m16dump::dump_text(stdout, *object, parts);
  return finish_output();
}

// Standard output gets one JSON object whatever happens to the file.
int dump_json_file(const std::string& path) {
  m16dump::read_reports reports;
  const auto object = m16dump::read_object_collecting(path, reports);
  if (!object) {
    m16dump::dump_json_error(stdout, reports.error, reports.warnings);
    // The flush result is ignored: a file that could not be read gives status 1 whatever the write
    // does.
    finish_output();
    return 1;
  }
  m16dump::dump_json(stdout, *object, reports.warnings);
  return finish_output();
}

}  // namespace

int main(int argc, char** argv) {
  // Set before the command line is parsed, so an allocation failure anywhere after it takes this
  // path.
  m16::report_out_of_memory_as_error();  // an error with status 1, never an abort
  const m16dump::command command = m16dump::parse_command_line(argc, argv);
  // Set after parsing, so reports from reading objects go to standard error with the m16dump
  // prefix.
  m16dump::report_on_standard_error();
  const auto& operands = command.operands;
  switch (command.what) {
    case m16dump::mode::help:
      m16dump::print_usage(stdout);
      return finish_output();
    case m16dump::mode::version:
      m16cli::print_version("m16dump");
      return finish_output();
    case m16dump::mode::usage_error:
      return m16cli::kUsageStatus;
    case m16dump::mode::decode:
      // The words to decode start after the first two arguments: for argv {m16dump, X, 1, 2} it
      // passes 2 words.
      return m16dump::decode_words(argc - 2, argv + 2);
    case m16dump::mode::decode_all:
      return m16dump::decode_all_words();
    case m16dump::mode::lines:
      // Without a second operand the second argument defaults to ".".
      return m16dump::show_lines(operands[0].c_str(), operands.size() > 1 ? operands[1].c_str() : ".");
    case m16dump::mode::words:
      return m16dump::show_words(operands[0].c_str());
    case m16dump::mode::variables:
      return m16dump::show_variables(operands[0].c_str(), operands[1].c_str());
    case m16dump::mode::json:
      return dump_json_file(operands[0]);
    case m16dump::mode::dump:
      return dump_text_file(operands[0], command.parts);
  }
  // Reached only if command.what holds a value that none of the cases names.
  return m16cli::kUsageStatus;
}
