// The sample sessions of docs/protocol.md, recorded from the real icdserver on
// icdsim with the demo program and compared with the blocks in the document,
// so that the document cannot drift from what the server sends.
//
// A block that differs fails the test, which prints the fresh block. Run with
// M16_UPDATE_TRANSCRIPT=1 to write the fresh blocks into the document instead.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/ide_client.h"

namespace icdserver::testing {
namespace {

// Generous bounds: the machine is shared and the sanitizer build is slow.
constexpr int kReplyMs = 20000;
constexpr int kStartMs = 30000;
constexpr int kMostExtraTexts = 8;

/// One command of a scripted session: how many event texts follow it, and
/// whether a reply comes first (a command that ends the session on a fatal
/// error gets none).
struct Exchange {
  std::string command;
  int events;
  bool replied = true;
};

/// A text as the document shows it: printable ASCII as is, the line end as
/// \n, anything else as \xNN. A listing of many items is cut to its first
/// eight and last two items, with the number of items.
std::string shown(const std::string& text) {
  std::vector<size_t> dollars;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '$') dollars.push_back(i);
  }
  std::string body = text;
  std::string note;
  if (dollars.size() > 12) {
    const size_t items = dollars.size() - 1;
    body = text.substr(0, dollars[8] + 1) + "..." + text.substr(dollars[dollars.size() - 3] + 1);
    note = "   (" + std::to_string(items) + " items, " + std::to_string(text.size()) + " bytes)";
  }
  std::string out;
  for (unsigned char c : body) {
    if (c == '\n') {
      out += "\\n";
    } else if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out + note;
}

/// Records one session: the server's first event, then each command, its
/// reply and its events, in the order the server sends them; then what the
/// server wrote to its standard output and error and its exit status.
class Recorder {
 public:
  void request(const std::string& text) { lines_ << "request > " << shown(text) << "\n"; }
  void reply(const std::optional<std::string>& text) {
    lines_ << "request < " << (text ? shown(*text) : std::string("(nothing)")) << "\n";
  }
  void event(const std::optional<std::string>& text) {
    lines_ << "event   < " << (text ? shown(*text) : std::string("(nothing)")) << "\n";
  }
  void note(const std::string& text) { lines_ << text << "\n"; }
  /// Each line of a console stream, under its name.
  void console(const char* stream, const std::string& text) {
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
      lines_ << stream << " | " << shown(line) << "\n";
    }
  }
  std::string text() const { return lines_.str(); }

 private:
  std::ostringstream lines_;
};

/// A server on a fresh icdsim with the demo program, and the IDE's two
/// connections to it.
class DemoSession {
 public:
  DemoSession()
      : sim_({ICDSIM_BINARY, "--object", DEMO_OBJECT, "--exit-on-hangup"}),
        port_(sim_.firstLine(kStartMs)),
        requestPort_(freeLoopbackPort()),
        eventPort_(freeLoopbackPort()),
        server_({ICDSERVER_BINARY, std::to_string(requestPort_), std::to_string(eventPort_), DEMO_SOURCE_DIR,
                 DEMO_OBJECT, "8192"},
                {{"ICD_SERIAL_PORTS", port_.value_or("/nonexistent")}}) {}

  bool connect() {
    return port_.has_value() && request_.connectTo(requestPort_, kStartMs) && event_.connectTo(eventPort_, kStartMs);
  }

  /// Sends each command, records its reply and events; the first
  /// "debuggerStarted" is recorded before them.
  void run(const std::vector<Exchange>& script, Recorder& record) {
    record.event(event_.readText(kStartMs));
    for (const Exchange& step : script) {
      record.request(step.command);
      ASSERT_TRUE(request_.send(step.command));
      if (step.replied) {
        record.reply(request_.readText(kReplyMs));
      }
      for (int i = 0; i < step.events; ++i) {
        record.event(event_.readText(kReplyMs));
      }
    }
  }

  /// Waits for the server's end (both channels close) and records its
  /// console output and exit status.
  void finish(Recorder& record) {
    // Nothing more is expected on either channel before it closes; anything
    // that comes shows up as a difference.
    // (At most a few of them, so that a server that keeps sending cannot
    // hold the test.)
    for (int i = 0; i < kMostExtraTexts; ++i) {
      const std::optional<std::string> extra = request_.readText(kReplyMs);
      if (!extra) break;
      record.reply(extra);
    }
    for (int i = 0; i < kMostExtraTexts; ++i) {
      const std::optional<std::string> extra = event_.readText(kReplyMs);
      if (!extra) break;
      record.event(extra);
    }
    const int status = server_.wait(kReplyMs);
    record.note("");
    record.console("stdout", withoutPorts(server_.out()));
    record.console("stderr", server_.err());
    record.note("exit status " + std::to_string(status));
  }

  std::string simError() const { return sim_.err(); }

 private:
  /// The console text with the session's own ports and terminal path
  /// replaced by names, so that every run reads the same.
  std::string withoutPorts(std::string text) const {
    replaceAll(text, "ports " + std::to_string(requestPort_) + " (requests) and " + std::to_string(eventPort_),
               "ports REQUEST_PORT (requests) and EVENT_PORT");
    if (port_) {
      replaceAll(text, "ICD found on " + *port_ + ".", "ICD found on ICD_TERMINAL.");
    }
    return text;
  }

  static void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
      text.replace(at, from.size(), to);
    }
  }

  ChildProcess sim_;
  std::optional<std::string> port_;
  int requestPort_;
  int eventPort_;
  ChildProcess server_;
  IdeClient request_;
  IdeClient event_;
};

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

/// The first line where the two texts differ, as the document has it and as
/// the session gave it.
std::string firstDifference(const std::string& documented, const std::string& fresh) {
  std::istringstream a(documented);
  std::istringstream b(fresh);
  std::string lineA;
  std::string lineB;
  for (int number = 1;; ++number) {
    const bool moreA = static_cast<bool>(std::getline(a, lineA));
    const bool moreB = static_cast<bool>(std::getline(b, lineB));
    if (!moreA && !moreB) {
      return "(nowhere)\n";
    }
    if (!moreA || !moreB || lineA != lineB) {
      return "  line " + std::to_string(number) + " documented: " + (moreA ? lineA : "(the end)") +
             "\n  line " + std::to_string(number) + " recorded:   " + (moreB ? lineB : "(the end)") + "\n";
    }
  }
}

/// Compares the fenced block between <!-- NAME:begin --> and <!-- NAME:end -->
/// of the document with the fresh transcript, or writes the transcript there
/// when M16_UPDATE_TRANSCRIPT is 1.
void checkBlock(const std::string& name, const std::string& transcript) {
  const std::string begin = "<!-- " + name + ":begin -->\n";
  const std::string end = "<!-- " + name + ":end -->";
  const std::string block = "```\n" + transcript + "```\n";
  std::string doc = readFile(PROTOCOL_DOC);
  const size_t from = doc.find(begin);
  const size_t to = doc.find(end);
  ASSERT_NE(from, std::string::npos) << PROTOCOL_DOC << " has no " << begin;
  ASSERT_NE(to, std::string::npos) << PROTOCOL_DOC << " has no " << end;
  ASSERT_LT(from, to);
  const size_t start = from + begin.size();
  const char* update = std::getenv("M16_UPDATE_TRANSCRIPT");
  if (update != nullptr && std::string(update) == "1") {
    // Each test rewrites its own block; the lock keeps tests run in
    // parallel from writing over each other's block.
    const int lock = ::open(PROTOCOL_DOC, O_RDONLY);
    ASSERT_GE(lock, 0);
    ::flock(lock, LOCK_EX);
    doc = readFile(PROTOCOL_DOC);
    const size_t at = doc.find(begin) + begin.size();
    doc.replace(at, doc.find(end) - at, block);
    std::ofstream(PROTOCOL_DOC, std::ios::binary | std::ios::trunc) << doc;
    ::flock(lock, LOCK_UN);
    ::close(lock);
    std::printf("%s: the %s block is written afresh\n", PROTOCOL_DOC, name.c_str());
    return;
  }
  const std::string documented = doc.substr(start, to - start);
  EXPECT_TRUE(documented == block) << "The " << name << " block of " << PROTOCOL_DOC
                                   << " differs from the session just recorded, first at\n"
                                   << firstDifference(documented, block)
                                   << "Run the test with M16_UPDATE_TRANSCRIPT=1 to write it. The fresh block:\n"
                                   << block;
}

// A whole session: every command once, the stops of each resuming command.
TEST(ProtocolTranscript, SampleSession) {
  DemoSession session;
  ASSERT_TRUE(session.connect()) << session.simError();
  const std::vector<Exchange> script = {
      {"start$5\n", 0},
      {"reset\n", 1},
      {"frame\n", 0},
      {"hifile\n", 0},
      {"break$main.c$42\n", 0},
      {"break$main.c$8\n", 0},
      {"run\n", 2},
      {"stepinto\n", 2},
      {"stepinto\n", 2},
      {"stepout\n", 2},
      {"stepover\n", 2},
      {"clear\n", 0},
      {"stepover\n", 2},
      {"watch$laps\n", 0},
      {"watch$PORTB\n", 0},
      {"watch$nothing\n", 0},
      {"rams$32$9\n", 0},
      {"setram$33$7\n", 0},
      {"rams$32$9\n", 0},
      {"registery\n", 0},
      {"setregs$1$171\n", 0},
      {"setregs$9$1\n", 0},
      {"snapmypc\n", 0},
      {"widerom$16$4\n", 0},
      {"dataroms$16$4\n", 0},
      {"setvoltvalue$3.3\n", 0},
      {"halt\n", 1},
      {"ramsnap\n", 0},
      {"noramall\n", 0},
      {"ram\n", 0},
      {"nopeek\n", 0},
      {"abreak$4096\n", 0},
      {"abreak$x\n", 0},
      {"nonoop\n", 0},
      {"noopno\n", 0},
      {"hello\n", 0},
      {"stop\n", 1},
  };
  Recorder record;
  session.run(script, record);
  session.finish(record);
  checkBlock("transcript", record.text());
}

// The fatal path: a command with the wrong number of fields ends the session.
TEST(ProtocolTranscript, FatalError) {
  DemoSession session;
  ASSERT_TRUE(session.connect()) << session.simError();
  Recorder record;
  session.run({{"start$5\n", 0}, {"rams$32\n", 1, false}}, record);
  session.finish(record);
  checkBlock("transcript-fatal", record.text());
}

}  // namespace
}  // namespace icdserver::testing
