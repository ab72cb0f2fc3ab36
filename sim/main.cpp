// icdsim: the virtual ICD. Builds the target from the command line, opens a
// pseudo-terminal (or a TCP port), prints its name, and serves the ICD
// protocol on it while the core runs on its own thread.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "common/cli.h"
#include "objlib/coff_reader.h"
#include "objlib/messages.h"
#include "sim/options.h"
#include "sim/reports.h"
#include "sim/serve.h"
#include "sim/terminal_link.h"

namespace {

constexpr const char* PROGRAM = "icdsim";
constexpr uint32_t DEFAULT_PROGRAM_WORDS = 4096;

int fail(const std::string& text) {
  std::fprintf(stderr, "%s: %s\n", PROGRAM, text.c_str());
  return 1;
}

void showReport(m16::report_kind kind, const char* message) {
  std::fprintf(stderr, "%s: %s%s\n", PROGRAM, kind == m16::report_kind::warning ? "warning: " : "", message);
  std::fflush(stderr);
}

/// The EEPROM words of a file (16-bit, low byte first).
bool readEeprom(const std::string& path, std::vector<uint16_t>& words, std::string& error) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  std::vector<uint8_t> bytes;
  uint8_t chunk[4096];
  size_t n = 0;
  while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0 && bytes.size() <= 2 * 0x10000) {
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  const bool readError = std::ferror(file) != 0;
  std::fclose(file);
  if (readError) {
    error = path + ": read error";
    return false;
  }
  if (bytes.size() % 2 != 0 || bytes.size() > 2 * 0x10000) {
    error = path + ": an EEPROM file holds whole 16-bit words, at most 65536";
    return false;
  }
  words.resize(bytes.size() / 2);
  for (size_t i = 0; i < words.size(); ++i) {
    words[i] = static_cast<uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
  }
  return true;
}

/// A report file, opened (and emptied) at the start so that a path that
/// cannot be written fails at once rather than after the session.
struct ReportFile {
  std::string path;
  std::ofstream stream;

  bool open(const std::string& name, std::string& error) {
    path = name;
    if (path.empty()) {
      return true;
    }
    stream.open(path, std::ios::binary | std::ios::trunc);
    if (!stream) {
      error = path + ": " + std::strerror(errno);
      return false;
    }
    return true;
  }
  bool finish(std::string& error) {
    if (path.empty()) {
      return true;
    }
    stream.close();
    if (!stream) {
      error = path + ": write error";
      return false;
    }
    return true;
  }
};

/// The coverage's name for a source file: without a source directory, the
/// name as the object gives it; with one, its absolute path where the
/// directory or its parent holds a file of its base name (as the debug
/// server finds sources), else "": library code, left out.
std::string sourcePath(const std::string& sourceDir, const std::string& name) {
  if (sourceDir.empty()) {
    return name;
  }
  const std::filesystem::path base = std::filesystem::path(name).filename();
  for (const std::filesystem::path& dir : {std::filesystem::path(sourceDir), std::filesystem::path(sourceDir) / ".."}) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(dir / base, ec)) {
      const std::filesystem::path found = std::filesystem::weakly_canonical(std::filesystem::absolute(dir / base, ec), ec);
      if (!ec) {
        return found.string();
      }
    }
  }
  return "";
}

/// Writes the coverage and the profile of what the target executed.
bool writeReports(const icdsim::Options& options, const m16::coff_object& object, const icdsim::Machine& machine,
                  ReportFile& coverage, ReportFile& profile, std::string& error) {
  const icdsim::CodeMap map(object);
  if (coverage.stream.is_open()) {
    icdsim::writeCoverage(coverage.stream, map, machine.executions,
                          [&](const std::string& name) { return sourcePath(options.sourceDir, name); });
  }
  if (profile.stream.is_open()) {
    icdsim::writeProfile(profile.stream, map, machine.executions, machine.program);
  }
  return coverage.finish(error) && profile.finish(error);
}

/// Serves the device on a TCP port instead of a pseudo-terminal; false (with
/// error) when the port cannot be opened.
bool serveOnTcp(const icdsim::Options& options, icdsim::Target& target, icdsim::Trace& trace,
                icdsim::ServeEnd& end, std::string& error) {
  const m16net::Endpoint where = options.listen.value_or(m16net::Endpoint{"127.0.0.1", 0});
  m16net::TcpListener listener;
  if (!listener.listen(where.host, where.port, &error)) {
    return false;
  }
  const m16net::Endpoint local = listener.local();
  const std::string name = "tcp:" + m16net::endpointText(local);
  if (local.host.rfind("127.", 0) != 0 && local.host != "::1") {
    std::fprintf(stderr,
                 "%s: warning: %s has no authentication and no encryption: whoever reaches it drives the "
                 "target and reads its memory\n",
                 PROGRAM, name.c_str());
  }
  std::printf("%s\n", name.c_str());
  std::fflush(stdout);
  trace.note("serving on " + name);
  icdsim::Runner runner(target, options.mips);
  icdsim::IcdDevice device(runner, options.faults, &trace);
  end = icdsim::serveTcp(listener, device, options.exitOnHangup, trace, error);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  icdsim::Options options;
  std::string error;
  switch (icdsim::parseOptions(argc - 1, argv + 1, options, error)) {
    case icdsim::Action::Help: std::fputs(icdsim::usageText(), stdout); return 0;
    case icdsim::Action::Version: m16cli::print_version(PROGRAM); return 0;
    case icdsim::Action::UsageError: return m16cli::usage_error(PROGRAM, "%s", error.c_str());
    case icdsim::Action::Serve: break;
  }

  icdsim::TargetConfig config;
  config.layout.banked = icdsim::bankedOf(options);
  config.layout.pcHighMask = icdsim::pcHighMaskOf(options);
  config.breakCell = icdsim::breakCellOf(options);
  config.ramBanks = options.ramBanks;
  config.sfrBanks = options.sfrBanks;
  config.supplyTenths = static_cast<uint8_t>(std::trunc(options.supply * 10.0));
  if (!options.eepromFile.empty() && !readEeprom(options.eepromFile, config.eeprom, error)) {
    return fail(error);
  }
  if (options.eepromWords) {
    config.eeprom.resize(static_cast<size_t>(*options.eepromWords), 0);
  }
  std::unique_ptr<m16::coff_object> object;
  if (!options.object.empty()) {
    // Standard output belongs to the terminal's path: the object library's
    // reports go to standard error, and a bad object ends the program.
    m16::set_report_sink(showReport);
    object = m16::read_object_file(options.object);
  }
  config.programWords = DEFAULT_PROGRAM_WORDS;
  if (options.programWords) {
    config.programWords = static_cast<uint32_t>(*options.programWords);
  } else if (object && object->processor != nullptr && object->processor->program_memory_size >= 8 &&
             object->processor->program_memory_size <= icdsim::PROGRAM_SPACE) {
    config.programWords = object->processor->program_memory_size;
  }

  icdsim::Target target(config);
  if (object) {
    uint32_t skipped = 0;
    target.loadProgram(*object, &skipped);
    if (skipped != 0) {
      std::fprintf(stderr, "%s: warning: %u program words past the %u words of program memory left out\n",
                   PROGRAM, skipped, config.programWords);
    }
  } else {
    target.fillReservedArea();
  }

  ReportFile coverage;
  ReportFile profile;
  if (!coverage.open(options.coverage, error) || !profile.open(options.profile, error)) {
    return fail(error);
  }
  if (object && (!options.coverage.empty() || !options.profile.empty())) {
    target.machine().countExecutions();
  }

  icdsim::Trace trace;
  if (!options.trace.empty() && !trace.open(options.trace, error)) {
    return fail(error);
  }
  if (!icdsim::catchStopSignals(error)) {
    return fail(error);
  }
  icdsim::ServeEnd end;
  if (options.listen || !icdsim::PSEUDO_TERMINALS) {
    if (!serveOnTcp(options, target, trace, end, error)) {
      return fail(error);
    }
  } else {
    icdsim::PseudoTerminal pty;
    if (!pty.open()) {
      return fail("cannot create a pseudo-terminal: " + pty.error());
    }
    if (!options.link.empty() && !icdsim::makeTerminalLink(options.link, pty.slavePath(), error)) {
      return fail(error);
    }
    std::printf("%s\n", pty.slavePath().c_str());
    std::fflush(stdout);
    trace.note("serving on " + pty.slavePath());
    {
      icdsim::Runner runner(target, options.mips);
      icdsim::IcdDevice device(runner, options.faults, &trace);
      end = icdsim::serveLine(pty, device, options.exitOnHangup, trace, error);
    }
    if (!options.link.empty()) {
      icdsim::removeTerminalLink(options.link, pty.slavePath());
    }
  }
  std::string reportError;
  const bool reported = !object || writeReports(options, *object, target.machine(), coverage, profile, reportError);
  if (!reported) {
    fail(reportError);
  }
  if (end == icdsim::ServeEnd::Failed) {
    return fail(error);
  }
  return reported ? 0 : 1;
}
