// tarnwick's command line: converts the listings named on it without a window
// and prints the outcome of each, in English (the window and its message boxes
// keep the dialog's own texts). Everything goes through m16console, so that a
// Windows console shows the paths as they are.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/cli.h"
#include "common/console.h"
#include "converter/listing_converter.h"
#include "converter/opener.h"
#include "converter/window/launch.h"

namespace {

using namespace tarnwick;

// Status 2 is every program's usage error, so the format error has 5.
constexpr int kExitDone = 0;
// main returns the largest status among the listings, so the order of these values ranks the
// failures: a format error (5) outranks an I/O failure (3), which outranks a bad name (1). The
// opener's 4 is returned only when every conversion was done.
constexpr int kExitInvalidName = 1;
constexpr int kExitIoFailure = 3;
constexpr int kExitOpenerFailed = 4;
constexpr int kExitFormatError = 5;

// Printed verbatim for --help and -h, and when no listing is given and no window can open.
constexpr const char* kUsage =
    "Usage: tarnwick [--open] LISTING.lst...\n"
    "       tarnwick --help | --version\n"
    "\n"
    "Rewrites each compiler listing as a pure assembly file in the listing's\n"
    "folder, named after it with \"_lst2asm.asm\" (prog.lst -> prog_lst2asm.asm).\n"
    "Every run of code is placed at the address the listing shows; a summary of\n"
    "the runs follows \".end\". An existing output file is overwritten.\n"
    "A listing's name must end with \"lst\" or \"LST\".\n"
    "\n"
    "Options:\n"
    "  --open     afterwards hand each output file to the desktop's program for it\n"
    "             (also after a format error, to show the partial output)\n"
    "  --help     show this text\n"
    "  --version  show the version\n"
    "  --         the arguments after it are listings, even if they start with '-'\n"
    "\n"
    "Without a listing, tarnwick opens its window; where there is no display\n"
    "for it, it shows this text.\n"
    "\n"
    "Exit status:\n"
    "  0  every listing was converted\n"
    "  1  a name does not end with \"lst\" or \"LST\"\n"
    "  2  wrong usage\n"
    "  3  a file could not be opened, read or written\n"
    "  4  every listing was converted, but an output could not be handed to the\n"
    "     desktop\n"
    "  5  a listing ends right after a \".code\" line (format error; the partial\n"
    "     output is kept)\n"
    "With several listings the highest status of their conversions is returned.\n";

// Draws one "name: NN%" line on stderr, rewritten in place with '\r'. Its lifetime spans a single
// conversion; the destructor blanks the line so that the report printed next starts on a clean
// line.
class Progress {
 public:
  Progress(const std::string& name, bool enabled) : name_(name), enabled_(enabled) {}
  ~Progress() {
    // Eight columns beyond the name cover the ": 100%" suffix, six characters, that the line can
    // hold.
    if (shown_) m16console::print(stderr, "\r%*s\r", static_cast<int>(name_.size()) + 8, "");
  }

  void operator()(uint64_t done, uint64_t total) {
    // Small listings convert at once; only long work gets a progress line.
    if (!enabled_ || total < (uint64_t{32} << 20)) return;
    // For example, 16 MiB done of 64 MiB gives 16 * 100 / 64 = 25.
    const int percent = static_cast<int>(done * 100 / total);
    // The line is redrawn only when the whole percent changes, at most 101 times per listing.
    if (percent == last_) return;
    last_ = percent;
    shown_ = true;
    m16console::print(stderr, "\r%s: %3d%%", name_.c_str(), percent);
  }

 private:
  std::string name_;
  bool enabled_;
  bool shown_ = false;
  // Starting at -1 makes the first call draw, even at 0%.
  int last_ = -1;
};

/// The outcome of one listing, as the command line says it: the result on
/// standard output, a failure as "tarnwick: ..." on standard error.
void report(const std::string& shown, const ConversionResult& result) {
  switch (result.outcome) {
    case Outcome::done:
      m16console::print(stdout, "%s: converted to %s\n", shown.c_str(), result.output_path.c_str());
      return;
    case Outcome::invalid_file:
      m16console::print(stderr, "tarnwick: %s: not a listing (the name must end with \"lst\" or \"LST\")\n",
                        shown.c_str());
      return;
    case Outcome::format_error:
      m16console::print(stderr,
                        "tarnwick: %s: format error: the listing ends right after a \".code\" line "
                        "(partial output: %s)\n",
                        shown.c_str(), result.output_path.c_str());
      return;
    case Outcome::io_failure:
      // The message names the file.
      m16console::print(stderr, "tarnwick: %s\n", outcome_message(result, TextEncoding::utf8).c_str());
      return;
  }
}

// Maps an outcome to its exit status; the final return covers a value outside the four named
// cases.
int status_of(Outcome outcome) {
  switch (outcome) {
    case Outcome::done:
      return kExitDone;
    case Outcome::invalid_file:
      return kExitInvalidName;
    case Outcome::format_error:
      return kExitFormatError;
    case Outcome::io_failure:
      return kExitIoFailure;
  }
  return kExitIoFailure;
}

}  // namespace

int main(int argc, char** argv) {
  bool open_outputs = false;
  std::vector<std::string> listings;
  bool options_done = false;
  // An argument is an option only if it starts with '-' and has at least one more character, so
  // "-" and "" are listings. After "--" every argument is a listing. --help, -h and --version end
  // the run at once, even after listings were named.
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (!options_done && arg[0] == '-' && arg[1] != '\0') {
      if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
        std::fputs(kUsage, stdout);
        return kExitDone;
      }
      if (std::strcmp(arg, "--version") == 0) {
        m16cli::print_version("tarnwick");
        return kExitDone;
      }
      if (std::strcmp(arg, "--open") == 0) {
        open_outputs = true;
      } else if (std::strcmp(arg, "--") == 0) {
        options_done = true;
      } else {
        // The returned value becomes the exit status; the command-line test expects 2 and a "Try
        // 'tarnwick --help'." line.
        return m16cli::usage_error("tarnwick", "unknown option '%s'", arg);
      }
      continue;
    }
    listings.emplace_back(arg);
  }
  if (listings.empty()) {
    // Where no window can open (no display, say over SSH), the usage stands in for it.
    std::string why;
    // A negative value means no window could open, with the reason in why; any other value is the
    // window's exit status.
    const int window_status = window::open_window(&why);
    if (window_status >= 0) return window_status;
    std::fputs(kUsage, stdout);
    // stdout is flushed before stderr is written, so on a shared terminal the usage appears before
    // the reason.
    std::fflush(stdout);
    m16console::print(stderr, "tarnwick: %s\n", why.c_str());
    return kExitDone;
  }

  // The progress line is drawn only when stderr is a console, so redirected errors get no '\r'
  // lines.
  const bool show_progress = m16console::is_console(stderr);
  int conversion_status = kExitDone;
  bool opener_failed = false;
  for (const std::string& listing : listings) {
    // The empty string itself still goes to the conversion; only the text shown changes.
    const std::string shown = listing.empty() ? "(empty name)" : listing;
    ConversionResult result;
    {
      Progress progress(shown, show_progress);
      ConvertOptions options;
      options.progress = [&progress](uint64_t done, uint64_t total) { progress(done, total); };
      result = convert_listing(listing, options);
    }
    report(shown, result);
    if (status_of(result.outcome) > conversion_status) conversion_status = status_of(result.outcome);

    // A partial output after a format error is also handed over; a bad name or an I/O failure has
    // nothing to open.
    if (open_outputs && (result.outcome == Outcome::done || result.outcome == Outcome::format_error)) {
      std::string error;
      if (!open_with_desktop(result.output_path, &error)) {
        m16console::print(stderr, "tarnwick: cannot hand \"%s\" to the desktop: %s\n", result.output_path.c_str(),
                          error.c_str());
        opener_failed = true;
      }
    }
  }
  // A failed conversion's status takes precedence over the opener's failure.
  if (conversion_status == kExitDone && opener_failed) return kExitOpenerFailed;
  return conversion_status;
}
