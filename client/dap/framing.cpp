/*
 * DAP messages are cut from a byte stream: append adds bytes to buffer_, and next reads from
 * start_, finds the header's end, parses Content-Length, then waits for that many body bytes. The
 * state kept between calls (inBody_, discardLine_, skipping_) lets a header or body span any
 * number of receives. Consumed bytes are erased only when compact finds them at least half the
 * buffer. The file also has a bracket-depth check for JSON and the writer's framing.
 */
#include "client/dap/framing.h"

#include <cctype>

namespace icddap {

namespace {

// ASCII comparison that ignores case, so "content-length" also matches.
bool equalNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
    s.remove_prefix(1);
  }
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) {
    s.remove_suffix(1);
  }
  return s;
}

// The Content-Length of a header block (its lines without the empty one),
// or an error text.
bool parseHeader(std::string_view block, size_t& length, std::string& error) {
  bool found = false;
  while (!block.empty()) {
    const size_t end = block.find("\r\n");
    const std::string_view line = block.substr(0, end);
    // A last line without CR LF is taken whole and ends the loop.
    block = end == std::string_view::npos ? std::string_view() : block.substr(end + 2);
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) {
      error = "a header line without ':'";
      return false;
    }
    if (!equalNoCase(trim(line.substr(0, colon)), "Content-Length")) {
      continue;  // Content-Type and any other field are ignored
    }
    const std::string_view value = trim(line.substr(colon + 1));
    // More than 12 digits is refused before accumulating, so n cannot overflow; a sign or any
    // other character is refused below. With several Content-Length lines, the last one wins.
    if (value.empty() || value.size() > 12) {
      error = "a Content-Length that is no number";
      return false;
    }
    size_t n = 0;
    for (char c : value) {
      if (c < '0' || c > '9') {
        error = "a Content-Length that is no number";
        return false;
      }
      n = n * 10 + static_cast<size_t>(c - '0');
    }
    length = n;
    found = true;
  }
  if (!found) {
    error = "a header without Content-Length";
    return false;
  }
  return true;
}

}  // namespace

void Framer::append(const char* data, size_t size) {
  if (skipping_ > 0) {
    // The rest of an oversized body is dropped before it reaches the buffer: skipping_ 4000 and a
    // 100-byte receive leave 3900 and append nothing.
    const size_t n = size < skipping_ ? size : skipping_;
    skipping_ -= n;
    data += n;
    size -= n;
  }
  compact();
  buffer_.append(data, size);
}

void Framer::compact() {
  // Erasing only once the consumed part is at least half keeps the copying amortised: start_ 600
  // of 1000 erases, 400 of 1000 does not.
  if (start_ > 0 && start_ * 2 >= buffer_.size()) {
    buffer_.erase(0, start_);
    start_ = 0;
  }
}

std::optional<Frame> Framer::next() {
  for (;;) {
    const std::string_view held(buffer_.data() + start_, buffer_.size() - start_);
    if (inBody_) {
      if (held.size() < bodyLength_) {
        return std::nullopt;
      }
      Frame frame;
      frame.body.assign(held.substr(0, bodyLength_));
      start_ += bodyLength_;
      inBody_ = false;
      return frame;
    }
    if (discardLine_) {
      const size_t lineEnd = held.find("\r\n");
      if (lineEnd == std::string_view::npos) {
        // The last byte is kept so that a CR at the end of this receive and an LF at the start of
        // the next still form a line end.
        start_ += held.size() > 0 ? held.size() - 1 : 0;  // keep a CR that a LF may follow
        return std::nullopt;
      }
      start_ += lineEnd + 2;
      discardLine_ = false;
      continue;
    }
    // Blank lines between messages are tolerated.
    if (held.size() >= 2 && held.substr(0, 2) == "\r\n") {
      start_ += 2;
      continue;
    }
    // The header block ends at the first empty line.
    const size_t end = held.find("\r\n\r\n");
    if (end == std::string_view::npos) {
      if (held.size() > kMaxHeaderBytes) {
        // No header ends within the bound: drop what is held up to its last
        // line end and look for the next header after it.
        const size_t lastLine = held.rfind("\r\n");
        if (lastLine == std::string_view::npos) {
          start_ += held.size();
          discardLine_ = true;  // and the rest of this line as it comes
        } else {
          start_ += lastLine + 2;
        }
        return Frame{"", "a header longer than " + std::to_string(kMaxHeaderBytes) + " bytes"};
      }
      return std::nullopt;
    }
    // A header that is complete but too long is skipped whole, together with its empty line.
    if (end > kMaxHeaderBytes) {
      start_ += end + 4;
      return Frame{"", "a header longer than " + std::to_string(kMaxHeaderBytes) + " bytes"};
    }
    size_t length = 0;
    std::string error;
    const bool ok = parseHeader(held.substr(0, end), length, error);
    start_ += end + 4;
    if (!ok) {
      return Frame{"", error};
    }
    if (length > maxBody_) {
      // Drop the body as it arrives, never holding it.
      const size_t heldBody = buffer_.size() - start_;
      // E.g. length 5000 with maxBody_ 1000 and 60 body bytes held: start_ skips the 60 and
      // skipping_ becomes 4940.
      const size_t now = heldBody < length ? heldBody : length;
      start_ += now;
      skipping_ = length - now;
      return Frame{"", "a message of " + std::to_string(length) + " bytes, more than the " +
                           std::to_string(maxBody_) + " accepted"};
    }
    bodyLength_ = length;
    inBody_ = true;
  }
}

// Brackets are counted only outside strings. A backslash in a string skips the next character, so
// \" does not end the string. A closer at depth 0 is ignored.
bool nestingWithin(std::string_view json, int maxDepth) {
  int depth = 0;
  bool inString = false;
  for (size_t i = 0; i < json.size(); ++i) {
    const char c = json[i];
    if (inString) {
      if (c == '\\') {
        ++i;  // the escaped character
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > maxDepth) {
        return false;
      }
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return true;
}

std::string frameMessage(std::string_view json) {
  // The length counts bytes, so a two-byte UTF-8 character adds 2.
  std::string out = "Content-Length: " + std::to_string(json.size()) + "\r\n\r\n";
  out.append(json);
  return out;
}

}  // namespace icddap
