// Child programs on Windows: CreateProcessW with a command line quoted for
// the C runtime's splitting, the standard handles given explicitly (input
// from a file, output and error into pipes that threads of our own read),
// no console window of their own (so Ctrl-C at ours never reaches them), and
// every child in one Job object that ends them all when this process's
// handle to it closes: when the front end exits, however it exits.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cwchar>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "client/command_line.h"
#include "client/process.h"

namespace icdclient {

const bool kSimListens = true;

namespace {

constexpr size_t kMaxLine = 4096;
/// Lines kept per stream before anyone takes them; further ones are dropped.
constexpr size_t kMaxQueued = 4096;
/// The exit code a child ended by end() gets (128 + SIGTERM, as on POSIX).
constexpr UINT kEndedCode = 143;

std::wstring wide(const std::string& text) {
  if (text.empty()) {
    return std::wstring();
  }
  const int n = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

std::string narrow(const std::wstring& text) {
  if (text.empty()) {
    return std::string();
  }
  const int n = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                    nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::string systemText(DWORD code) {
  char text[512] = {};
  const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                      text, sizeof text, nullptr);
  std::string message(text, length);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.')) {
    message.pop_back();
  }
  return message.empty() ? "error " + std::to_string(code) : message;
}

bool isFile(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

/// The program's full path: as given, or found in the directories Windows
/// searches (PATH among them), ".exe" added when it has no extension.
std::wstring resolve(const std::string& program) {
  wchar_t path[MAX_PATH * 4];
  const DWORD n = SearchPathW(nullptr, wide(program).c_str(), L".exe", MAX_PATH * 4, path, nullptr);
  return n > 0 && n < MAX_PATH * 4 && isFile(path) ? std::wstring(path, n) : std::wstring();
}

/// Our environment with the given variables set on top (names compare
/// without case, as Windows does), sorted by name as Windows keeps it.
std::wstring environmentBlock(const std::vector<std::pair<std::string, std::string>>& overrides) {
  auto sameName = [](const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()),
                                TRUE) == CSTR_EQUAL;
  };
  std::vector<std::wstring> entries;
  if (wchar_t* block = GetEnvironmentStringsW()) {
    for (const wchar_t* e = block; *e != L'\0'; e += wcslen(e) + 1) {
      const std::wstring entry(e);
      const size_t eq = entry.find(L'=', 1);  // "=C:=C:\..." entries begin with their '='
      const std::wstring name = entry.substr(0, eq);
      const bool replaced = std::any_of(overrides.begin(), overrides.end(),
                                        [&](const auto& o) { return sameName(wide(o.first), name); });
      if (!replaced) {
        entries.push_back(entry);
      }
    }
    FreeEnvironmentStringsW(block);
  }
  for (const auto& [name, value] : overrides) {
    entries.push_back(wide(name) + L"=" + wide(value));
  }
  std::stable_sort(entries.begin(), entries.end(), [](const std::wstring& a, const std::wstring& b) {
    const std::wstring x = a.substr(0, a.find(L'=', 1));
    const std::wstring y = b.substr(0, b.find(L'=', 1));
    return CompareStringOrdinal(x.c_str(), static_cast<int>(x.size()), y.c_str(), static_cast<int>(y.size()),
                                TRUE) == CSTR_LESS_THAN;
  });
  std::wstring block;
  for (const std::wstring& entry : entries) {
    block += entry;
    block += L'\0';
  }
  block += L'\0';
  return block;
}

/// The Job object of every child: the system kills them all when the last
/// handle to it closes, and ours is closed only when this process ends.
HANDLE childJob() {
  static const HANDLE job = [] {
    HANDLE h = CreateJobObjectW(nullptr, nullptr);
    if (h != nullptr) {
      JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
      limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
      if (!SetInformationJobObject(h, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
        CloseHandle(h);
        h = nullptr;
      }
    }
    return h;
  }();
  return job;
}

/// Handles are made inheritable only while one child is created, so that no
/// child inherits what was meant for another.
std::mutex creationMutex;

}  // namespace

/// The process, and what its two reading threads have read.
struct ChildHandles {
  HANDLE process = nullptr;
  HANDLE pipes[2] = {nullptr, nullptr};  ///< read ends: standard output, error

  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::string> lines[2];  ///< lines no one has taken yet
  size_t dropped = 0;
  bool ended[2] = {false, false};    ///< the pipe has ended
  HANDLE readerThreads[2] = {nullptr, nullptr};
  std::function<void(bool isError, const std::string& line)> sink;
  std::thread readers[2];

  ~ChildHandles() {
    for (HANDLE h : {process, pipes[0], pipes[1], readerThreads[0], readerThreads[1]}) {
      if (h != nullptr) {
        CloseHandle(h);
      }
    }
  }

  /// A line of stream i: to the sink when there is one, else kept.
  void deliver(int i, std::string line) {
    std::lock_guard lock(mutex);
    if (sink) {
      sink(i == 1, line);
    } else if (lines[i].size() < kMaxQueued) {
      lines[i].push_back(std::move(line));
    } else {
      ++dropped;
    }
    changed.notify_all();
  }

  void read(int i) {
    HANDLE self = nullptr;
    DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &self, 0, FALSE,
                    DUPLICATE_SAME_ACCESS);
    {
      std::lock_guard lock(mutex);
      readerThreads[i] = self;
    }
    std::string pending;
    char buffer[4096];
    DWORD n = 0;
    while (ReadFile(pipes[i], buffer, sizeof buffer, &n, nullptr) && n > 0) {
      pending.append(buffer, n);
      size_t end;
      while ((end = pending.find('\n')) != std::string::npos || pending.size() >= kMaxLine) {
        const size_t length = end != std::string::npos ? end : pending.size();
        std::string line = pending.substr(0, length);
        if (!line.empty() && line.back() == '\r') {
          line.pop_back();
        }
        deliver(i, std::move(line));
        pending.erase(0, end != std::string::npos ? end + 1 : length);
      }
    }
    if (!pending.empty()) {
      deliver(i, pending);
    }
    std::lock_guard lock(mutex);
    ended[i] = true;
    changed.notify_all();
  }
};

std::string programDirectory() {
  wchar_t path[MAX_PATH * 4];
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
  if (n == 0 || n >= MAX_PATH * 4) {
    return std::string();
  }
  std::wstring p(path, n);
  const size_t slash = p.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::string() : narrow(p.substr(0, slash));
}

std::string siblingProgram(const std::string& name) {
  const std::string file = name.find('.') == std::string::npos ? name + ".exe" : name;
  const std::string dir = programDirectory();
  if (!dir.empty() && isFile(wide(dir + "\\" + file))) {
    return dir + "\\" + file;
  }
  return file;
}

ChildProcess::~ChildProcess() { end(0); }

bool ChildProcess::start(const Setup& setup, std::string* error) {
  auto failed = [error](std::string why) {
    if (error != nullptr) {
      *error = std::move(why);
    }
    return false;
  };
  const std::wstring path = resolve(setup.argv.at(0));
  if (path.empty()) {
    return failed("cannot find the program '" + setup.argv[0] + "'");
  }
  std::vector<std::string> arguments = setup.argv;
  arguments[0] = narrow(path);
  std::wstring command = wide(commandLine(arguments));
  std::wstring environment = environmentBlock(setup.environment);
  auto handles = std::make_shared<ChildHandles>();

  std::lock_guard creating(creationMutex);
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE ends[2][2] = {{nullptr, nullptr}, {nullptr, nullptr}};  // [stream][read, write]
  HANDLE input = INVALID_HANDLE_VALUE;
  HANDLE output = INVALID_HANDLE_VALUE;
  auto closeOurs = [&] {
    for (HANDLE h : {ends[0][1], ends[1][1], input, output}) {
      if (h != nullptr && h != INVALID_HANDLE_VALUE) {
        CloseHandle(h);
      }
    }
  };
  if (setup.captureOutput) {
    for (auto& pipe : ends) {
      if (!CreatePipe(&pipe[0], &pipe[1], &inherit, 0)) {
        const DWORD code = GetLastError();
        closeOurs();
        return failed("cannot make a pipe: " + systemText(code));
      }
      SetHandleInformation(pipe[0], HANDLE_FLAG_INHERIT, 0);
    }
    handles->pipes[0] = ends[0][0];
    handles->pipes[1] = ends[1][0];
  }
  const std::wstring inputName = setup.input == "/dev/null" ? L"NUL" : wide(setup.input);
  input = CreateFileW(inputName.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                      0, nullptr);
  if (!setup.captureOutput && !setup.output.empty()) {
    output = CreateFileW(wide(setup.output).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                         OPEN_ALWAYS, 0, nullptr);
  }
  if (input == INVALID_HANDLE_VALUE || (!setup.captureOutput && !setup.output.empty() && output == INVALID_HANDLE_VALUE)) {
    const DWORD code = GetLastError();
    const std::string name = input == INVALID_HANDLE_VALUE ? setup.input : setup.output;
    closeOurs();
    return failed("cannot open " + name + ": " + systemText(code));
  }

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  startup.hStdOutput = setup.captureOutput ? ends[0][1] : output != INVALID_HANDLE_VALUE ? output : nullptr;
  startup.hStdError = setup.captureOutput ? ends[1][1] : startup.hStdOutput;
  PROCESS_INFORMATION info{};
  // Suspended until it is in the job, so that nothing it starts escapes it.
  const BOOL created = CreateProcessW(path.c_str(), command.data(), nullptr, nullptr, TRUE,
                                      CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW,
                                      environment.data(), nullptr, &startup, &info);
  const DWORD code = GetLastError();
  closeOurs();
  if (!created) {
    return failed("cannot run " + narrow(path) + ": " + systemText(code));
  }
  if (childJob() != nullptr) {
    AssignProcessToJobObject(childJob(), info.hProcess);
  }
  ResumeThread(info.hThread);
  CloseHandle(info.hThread);
  handles->process = info.hProcess;
  pid_ = static_cast<long>(info.dwProcessId);
  handles_ = handles;
  if (setup.captureOutput) {
    for (int i = 0; i < 2; ++i) {
      handles->readers[i] = std::thread([h = handles.get(), i] { h->read(i); });
    }
  }
  return true;
}

bool ChildProcess::running() {
  if (pid_ <= 0 || status_ >= 0 || !handles_) {
    return false;
  }
  if (WaitForSingleObject(handles_->process, 0) != WAIT_OBJECT_0) {
    return true;
  }
  DWORD code = 0;
  GetExitCodeProcess(handles_->process, &code);
  // Like a POSIX exit status, the low 8 bits: exit(-1) reads as 255.
  status_ = static_cast<int>(code & 0xFF);
  return false;
}

bool ChildProcess::waitExit(int timeoutMs) {
  if (!running()) {
    return true;
  }
  WaitForSingleObject(handles_->process, timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs));
  return !running();
}

std::optional<std::string> ChildProcess::readOutputLine(int timeoutMs) {
  if (!handles_ || handles_->pipes[0] == nullptr) {
    return std::nullopt;  // its output is not ours to read
  }
  std::unique_lock lock(handles_->mutex);
  handles_->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [this] { return !handles_->lines[0].empty() || handles_->ended[0]; });
  if (handles_->lines[0].empty()) {
    return std::nullopt;
  }
  std::string line = std::move(handles_->lines[0].front());
  handles_->lines[0].pop_front();
  return line;
}

void ChildProcess::pumpOutput(std::function<void(bool isError, const std::string& line)> sink) {
  if (!handles_ || handles_->pipes[0] == nullptr) {
    return;
  }
  std::lock_guard lock(handles_->mutex);
  if (handles_->sink) {
    return;
  }
  for (int i = 0; i < 2; ++i) {
    for (const std::string& line : handles_->lines[i]) {
      sink(i == 1, line);
    }
    handles_->lines[i].clear();
  }
  handles_->sink = std::move(sink);
}

void ChildProcess::end(int graceMs) {
  if (!handles_) {
    return;
  }
  if (!waitExit(graceMs)) {
    TerminateProcess(handles_->process, kEndedCode);
    waitExit(5000);
  }
  // The pipes end with the process; should something else hold them, the
  // reads are cancelled after a while.
  {
    std::unique_lock lock(handles_->mutex);
    const bool drained = handles_->changed.wait_for(lock, std::chrono::milliseconds(2000), [this] {
      return (handles_->readers[0].joinable() ? handles_->ended[0] : true) &&
             (handles_->readers[1].joinable() ? handles_->ended[1] : true);
    });
    if (!drained) {
      for (HANDLE thread : handles_->readerThreads) {
        if (thread != nullptr) {
          CancelSynchronousIo(thread);
        }
      }
    }
  }
  for (std::thread& reader : handles_->readers) {
    if (reader.joinable()) {
      reader.join();
    }
  }
}

}  // namespace icdclient
