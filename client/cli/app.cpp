#include "client/cli/app.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>

#include "client/cli/console_output.h"
#include "client/cli/junit.h"
#include "client/cli/script_cases.h"
#include "client/launcher.h"
#include "client/cli/session.h"
#include "client/cli/signals.h"
#include "client/cli/terminal.h"
#include "client/server_texts.h"

namespace icdclient {

namespace {

constexpr size_t kMaxScriptBytes = 1 << 20;
constexpr const char* kPrompt = "(icd) ";

// Failed: a command or a test case failed; ScriptError: a script is wrong.
enum class Outcome { Done, Failed, ScriptError, Interrupted, Terminated };

struct Run {
  Session& session;
  ConsoleOutput& out;
  CaseOutput& caseOut;  ///< what the session and the test cases print through
  const Options& options;
  signals::Signal pendingEnd = signals::Signal::None;
  std::vector<SuiteResult> suites;  ///< one per script run, for the JUnit report
  bool runEnds = false;             ///< a script's failure ends the whole run
};

// Signals that arrived outside a wait: Ctrl-C in a script or a request to end.
bool endRequested(Run& run) {
  if (run.pendingEnd != signals::Signal::None) {
    return true;
  }
  for (signals::Signal s = signals::take(); s != signals::Signal::None; s = signals::take()) {
    if (s == signals::Signal::Terminate || run.options.batch) {
      run.pendingEnd = s;
      return true;
    }
  }
  return false;
}

// One script's lines, each waiting for what it starts, run as test cases
// (script_cases.h): up to its end, its first failure outside a test case, or
// a script error.
Outcome runScript(Run& run, std::istream& in, const std::string& name) {
  ScriptCases cases(name, run.session, run.caseOut, run.options.stopOnFailure);
  std::string line;
  long number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    if (endRequested(run)) {
      break;
    }
    if (run.options.echo) {
      run.out.line(kPrompt + line);
    }
    run.out.setErrorPrefix(name + ":" + std::to_string(number) + ": ");
    const bool goOn = cases.line(line, number);
    run.out.setErrorPrefix("");
    if (!goOn || run.session.aborted() || endRequested(run) || run.session.quitRequested() ||
        run.session.over()) {
      break;
    }
  }
  endRequested(run);  // a signal may have cut the reading of standard input short
  const bool terminated = run.pendingEnd == signals::Signal::Terminate;
  const bool interrupted = !terminated && (run.session.aborted() || run.pendingEnd == signals::Signal::Interrupt);
  run.suites.push_back(cases.finish(terminated ? "terminated" : interrupted ? "interrupted" : ""));
  run.runEnds = cases.endsRun();
  if (terminated) {
    return Outcome::Terminated;
  }
  if (interrupted) {
    return Outcome::Interrupted;
  }
  if (cases.scriptError()) {
    return Outcome::ScriptError;
  }
  return cases.endsRun() || cases.failedInCases() ? Outcome::Failed : Outcome::Done;
}

Outcome runScriptFile(Run& run, const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    run.out.error("cannot read the script " + path);
    run.runEnds = true;
    return Outcome::Failed;
  }
  file.seekg(0, std::ios::end);
  if (file.tellg() > static_cast<std::streamoff>(kMaxScriptBytes)) {
    run.out.error("the script " + path + " is larger than 1 MiB");
    run.runEnds = true;
    return Outcome::Failed;
  }
  file.seekg(0);
  return runScript(run, file, path);
}

// The prompt: waits on the terminal, the event channel, signals and the
// started programs' output together.
Outcome runPrompt(Run& run, Connection& link) {
  const char* home = std::getenv("HOME");
  LineEditor editor(home != nullptr ? std::string(home) + "/.icdclient_history" : std::string());
  run.out.attach(&editor);
  editor.setCompleter([&run](std::string_view beforeCursor) {
    const Completion c = run.session.complete(beforeCursor);
    return LineEditing::Completion{c.start, c.candidates};
  });
  Outcome outcome = Outcome::Done;
  while (!run.session.over() && !run.session.quitRequested()) {
    editor.show(kPrompt);
    const bool eventWaiting = link.eventBuffered();
    // Input typed ahead of the last line was read with it: no need to wait.
    const bool inputWaiting = editor.inputPending();
    const net::Handle handles[4] = {editor.inputHandle(), link.eventHandle(), signals::handle(),
                                    run.out.wakeHandle()};
    bool ready[4] = {};
    if (!eventWaiting && !inputWaiting && m16net::waitReadable(handles, ready, 4, -1) <= 0) {
      continue;
    }
    if (const signals::Signal s = signals::take(); s == signals::Signal::Terminate) {
      outcome = Outcome::Terminated;
      break;
    } else if (s == signals::Signal::Interrupt) {
      if (run.session.running()) {
        editor.hide();
        run.out.line("^C");
        run.session.interruptAtPrompt();
      } else {
        editor.discardLine();
      }
      continue;
    }
    run.out.hold();
    if (ready[3]) {
      run.out.drain();
    }
    if (eventWaiting || ready[1]) {
      run.session.showEvents(0);
    }
    run.out.release();
    if (inputWaiting || ready[0]) {
      editor.readInput();
      if (std::optional<std::optional<std::string>> line = editor.takeLine()) {
        editor.hide();
        if (!*line) {
          run.out.line("");  // end of input (Ctrl-D): leave as 'quit' does
          break;
        }
        run.session.execute(**line, Session::Mode::Interactive);
        run.out.drain();
      }
    }
  }
  editor.hide();
  run.out.attach(nullptr);
  return outcome;
}

// A line of a started program's output as the user sees it: the server's
// known texts in plain words (its progress only with --verbose, its words
// beside them), other lines of standard error always, of standard output
// with --verbose.
void reportProgramLine(ConsoleOutput& out, const Options& options, const char* program, bool isError,
                       const std::string& line) {
  if (std::strcmp(program, "icdserver") == 0) {
    if (const std::optional<PlainText> plain = plainServerText(line)) {
      if (plain->kind == ServerTextKind::Progress && !options.verbose) {
        return;
      }
      out.fromThread("icdserver: " + plain->text + (options.verbose ? "  [" + readableServerText(line) + "]" : ""),
                     isError);
      return;
    }
  }
  if (isError || options.verbose) {
    out.fromThread(std::string(program) + ": " + readableServerText(line), isError);
  }
}

// Reads the program and checks that the source directory holds its sources:
// where it holds none, no line is the program's own, and the server would
// carry every stop on as if in library code. False to end icdclient.
bool loadProgram(const Options& options, ConsoleOutput& out, ProgramModel& model, ProgramSymbols& symbols) {
  if (options.object.empty()) {
    return true;
  }
  std::string error;
  if (options.launch) {
    // The launcher's own checks first: their messages name what is wrong once.
    LaunchOptions files;
    files.object = options.object;
    files.sourceDir = options.sourceDir;
    if (error = Launcher::checkFiles(files); !error.empty()) {
      out.error("icdclient: " + error);
      return false;
    }
  }
  if (!model.load(options.object, error, [&](const m16::coff_object& object) { symbols.load(object); })) {
    out.error("icdclient: cannot read the program " + options.object + ": " + error);
    return false;
  }
  const std::string sourceDir = options.launch ? options.sourceDir : options.sourceDirs.front();
  model.setSourceDirectory(sourceDir);
  const SourceCheck check = model.checkSources(sourceDir);
  if (check.missing.empty() || !check.found.empty()) {
    return true;
  }
  const std::string what = "none of the source files that " + options.object + " names (" + fileList(check.missing) +
                           ") is in " + sourceDir + " or its parent, so no line counts as the program's own and "
                           "the debug server would never stop";
  if (options.launch && !options.force) {
    out.error("icdclient: " + what + "; give the directory that holds them (or --force to go on)");
    return false;
  }
  out.error("icdclient: warning: " + what);
  return true;
}

}  // namespace

int runClient(const Options& options) {
  if (!signals::install()) {
    std::fprintf(stderr, "icdclient: cannot catch signals\n");
    return 1;
  }
  ConsoleOutput out;
  ProgramModel model;
  ProgramSymbols symbols;
  if (!loadProgram(options, out, model, symbols)) {
    return 1;
  }
  Launcher launcher([&](const char* program, bool isError, const std::string& line) {
    reportProgramLine(out, options, program, isError, line);
  });
  if (!options.junit.empty() && !std::ofstream(options.junit, std::ios::app)) {
    // Said now, not after the tests have run.
    out.error("icdclient: cannot write the report " + options.junit);
    return 1;
  }
  int requestPort = options.requestPort;
  int eventPort = options.eventPort;
  std::string error;
  if (options.launch && !launcher.start(options, requestPort, eventPort, error)) {
    out.error("icdclient: " + error);
    return 1;
  }

  Connection link;
  if (!link.connect(options.launch ? "127.0.0.1" : options.host, requestPort, eventPort, 10000, &error,
                    [&] { return !options.launch || launcher.serverRunning(); })) {
    if (const std::string ended = launcher.serverEnded(); !ended.empty()) {
      error = ended + " before it took the connections";
    }
    out.error("icdclient: " + error);
    return 1;
  }

  SessionSettings settings;
  settings.replyTimeoutMs = options.replyTimeoutMs;
  settings.stopTimeoutMs = options.stopTimeoutMs;
  settings.raw = options.raw;
  settings.sourceDirectories = options.sourceDirs;
  settings.model = model.loaded() ? &model : nullptr;
  settings.symbols = model.loaded() ? &symbols : nullptr;
  CaseOutput caseOut(out);
  Session session(link, caseOut, settings);
  session.setInterrupt(signals::handle(), [&] {
    const signals::Signal s = signals::take();
    return s == signals::Signal::Interrupt && !options.batch ? InterruptAction::Halt : InterruptAction::Abort;
  });
  Run run{session, out, caseOut, options, signals::Signal::None, {}, false};

  Outcome outcome = Outcome::Failed;
  if (session.awaitReady(options.readyTimeoutMs)) {
    outcome = Outcome::Done;
    for (const std::string& script : options.scripts) {
      // A test case's failure goes on with the next script; anything else
      // that fails ends the run. The worst outcome counts.
      const Outcome result = runScriptFile(run, script);
      outcome = std::max(outcome, result);
      if (run.runEnds || result > Outcome::Failed || session.over() || session.quitRequested()) {
        break;
      }
    }
    const bool scriptsFailed = outcome != Outcome::Done;
    if (!session.over() && !session.quitRequested() && outcome != Outcome::Interrupted &&
        outcome != Outcome::Terminated && !(options.batch && (scriptsFailed || !options.scripts.empty()))) {
      if (interactiveTerminal() && !options.batch) {
        outcome = runPrompt(run, link);  // a failed -x script was reported; the user went on
      } else {
        const Outcome input = runScript(run, std::cin, "(standard input)");
        outcome = scriptsFailed ? outcome : input;
      }
    }
  }
  const bool lost = session.over() && !session.quitRequested();
  session.finish();
  launcher.finish();
  out.drain();
  if (!options.junit.empty() && !writeJunitReport(options.junit, run.suites, error)) {
    out.error("icdclient: " + error);
    outcome = std::max(outcome, Outcome::Failed);
  }
  switch (outcome) {
    case Outcome::Interrupted:
      return 130;
    case Outcome::Terminated:
      return 143;
    case Outcome::ScriptError:
      return 2;
    case Outcome::Failed:
      return 1;
    case Outcome::Done:
      break;
  }
  return lost ? 1 : 0;
}

}  // namespace icdclient
