// The Debug Adapter Protocol's framing on a byte stream: each message is a
// header block ("Content-Length: N" and optional other fields, each line
// ended by CR LF, then an empty line) followed by N bytes of JSON. Headers and
// bodies are bounded, so a peer cannot grow the adapter's memory; a message
// whose header is malformed or whose body is too long is dropped and reported,
// and the stream goes on with the next header.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace icddap {

/// The longest body accepted. The largest requests an editor sends
/// (writeMemory of a large block in base64, setBreakpoints of a long file)
/// stay far below it.
constexpr size_t kMaxBodyBytes = 4u << 20;
/// The longest header block accepted (the fields and their line ends).
constexpr size_t kMaxHeaderBytes = 1024;

struct Frame {
  std::string body;  ///< the message's JSON text; empty when error is set
  std::string error; ///< why the message was dropped (a bad header, an oversized body)
};

class Framer {
 public:
  explicit Framer(size_t maxBody = kMaxBodyBytes) : maxBody_(maxBody) {}

  /// Adds received bytes. Call it only when next() has nothing, so the
  /// buffer holds at most one header block or body and one receive.
  void append(const char* data, size_t size);
  /// The next message, or a report of one that was dropped.
  std::optional<Frame> next();
  /// Bytes held (for tests of the bound).
  size_t buffered() const { return buffer_.size() - start_; }

 private:
  void compact();

  size_t maxBody_;
  std::string buffer_;
  size_t start_ = 0;
  size_t bodyLength_ = 0;
  bool inBody_ = false;
  bool discardLine_ = false;  ///< dropping the rest of an overlong header line
  size_t skipping_ = 0;  ///< bytes of an oversized body still to drop
};

/// The deepest nesting of arrays and objects that a message may have.
/// Requests nest a few levels; a JSON value is copied and freed by
/// recursion, so a deeper one is refused before it is parsed.
constexpr int kMaxJsonDepth = 64;

/// True when the brackets and braces of a JSON text (outside its strings)
/// nest at most maxDepth deep. It does not check the text otherwise.
bool nestingWithin(std::string_view json, int maxDepth = kMaxJsonDepth);

/// The message with its header, ready to write.
std::string frameMessage(std::string_view json);

}  // namespace icddap
