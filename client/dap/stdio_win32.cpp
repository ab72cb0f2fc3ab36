// On Windows only sockets can be waited on: a thread reads standard input
// (the editor's pipe) and hands the bytes over, waking the main loop through
// a socket.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "client/dap/stdio.h"

namespace icddap {

namespace {

/// Bytes read ahead at most; the thread waits while more are waiting.
constexpr size_t kReadAhead = 1 << 20;

}  // namespace

/// Lives until the process ends: a read of the pipe cannot be called off.
struct StandardInput::Reader {
  std::mutex mutex;
  std::condition_variable taken;
  std::string bytes;
  bool ended = false;
  icdclient::net::Waker ready;

  void run() {
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    char chunk[65536];
    for (;;) {
      DWORD n = 0;
      const bool ok = ReadFile(input, chunk, sizeof chunk, &n, nullptr) && n > 0;
      std::unique_lock lock(mutex);
      if (!ok) {
        ended = true;
        ready.signal();
        return;
      }
      bytes.append(chunk, n);
      ready.signal();
      taken.wait(lock, [this] { return bytes.size() < kReadAhead; });
    }
  }
};

void prepareStandardStreams() {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
}

bool writeAll(int fd, const char* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    const size_t chunk = size - done > 65536 ? 65536 : size - done;
    const int n = _write(fd, data + done, static_cast<unsigned>(chunk));
    if (n <= 0) {
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

StandardInput::StandardInput() : reader_(new Reader) {
  reader_->ready.open();
  std::thread([r = reader_] { r->run(); }).detach();
}

// The reader outlives this object (its thread may still be in a read).
StandardInput::~StandardInput() = default;

icdclient::net::Handle StandardInput::handle() const { return reader_->ready.handle(); }

long StandardInput::read(char* buffer, size_t size) {
  std::lock_guard lock(reader_->mutex);
  reader_->ready.drain();
  if (reader_->bytes.empty()) {
    if (reader_->ended) {
      reader_->ready.signal();  // the end stays readable
      return 0;
    }
    return -1;
  }
  const size_t n = reader_->bytes.size() < size ? reader_->bytes.size() : size;
  reader_->bytes.copy(buffer, n);
  reader_->bytes.erase(0, n);
  if (!reader_->bytes.empty()) {
    reader_->ready.signal();
  }
  reader_->taken.notify_all();
  return static_cast<long>(n);
}

}  // namespace icddap
