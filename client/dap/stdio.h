// icddap's standard input and output as its main loop uses them: input that
// can be waited on beside the server's event channel, and output that
// carries the messages' bytes unchanged (stdio_posix.cpp, stdio_win32.cpp).
#pragma once

#include <cstddef>

#include "client/net.h"

namespace icddap {

/// Readies the standard streams for messages (Windows: no text-mode line
/// ends; POSIX: a reader that leaves is the input's end, not SIGPIPE).
void prepareStandardStreams();

/// Writes every byte to the descriptor; false when it cannot (the editor has
/// gone).
bool writeAll(int fd, const char* data, size_t size);

class StandardInput {
 public:
  StandardInput();
  ~StandardInput();
  StandardInput(const StandardInput&) = delete;
  StandardInput& operator=(const StandardInput&) = delete;

  /// Readable when read has bytes (or the end) to give.
  icdclient::net::Handle handle() const;
  /// Once handle() is readable: the count of bytes read, 0 at the end of
  /// input, -1 when nothing is there after all.
  long read(char* buffer, size_t size);

 private:
  struct Reader;
  Reader* reader_ = nullptr;  ///< Windows: the thread that reads the pipe
};

}  // namespace icddap
