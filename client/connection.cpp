/*
 * Drives the client's two TCP streams to the debug server. connect attaches the request stream,
 * then the event stream, retrying refused ports under one deadline. readText is shared by replies
 * and events: it turns received bytes into whole texts through that stream's TextFramer, waiting
 * on the socket and an optional interrupt handle. call composes a command, drops stray replies,
 * sends, then reads and parses the answer, while waitForStop loops over events until one ends a
 * motion. close resets both framers so no partial text outlives a connection.
 */
#include "client/connection.h"

#include <chrono>
#include <thread>

namespace icdclient {

namespace {

using Clock = std::chrono::steady_clock;

// Clamps a passed deadline to 0, so a caller never hands on a negative wait; 5 ms past the
// deadline gives 0.
int millisecondsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

// A time limit; a negative number of milliseconds means none.
class Deadline {
 public:
  explicit Deadline(int timeoutMs)
      : unlimited_(timeoutMs < 0), at_(Clock::now() + std::chrono::milliseconds(unlimited_ ? 0 : timeoutMs)) {}
  // -1 passes "no limit" on to the wait; otherwise the time remaining, so Deadline(100) gives 70
  // after 30 ms and 0 after 120 ms.
  int left() const { return unlimited_ ? -1 : millisecondsLeft(at_); }

 private:
  bool unlimited_;
  Clock::time_point at_;
};

// A fixed bound on each send, apart from the reply timeout a caller gives.
constexpr int kSendTimeoutMs = 10000;

}  // namespace

const char* waitText(Wait wait) {
  switch (wait) {
    case Wait::Text:
      return "arrived";
    case Wait::TimedOut:
      return "no answer in time";
    case Wait::Closed:
      return "the server closed the connection";
    case Wait::Interrupted:
      return "interrupted";
    case Wait::Oversized:
      return "the server sent a text too long to keep";
  }
  return "";
}

bool Connection::connect(const std::string& host, int requestPort, int eventPort, int timeoutMs,
                         std::string* error, const std::function<bool()>& keepTrying) {
  // Starts from closed streams and fresh framers, so bytes from an earlier connection never mix
  // into this one.
  close();
  // One deadline covers both ports: time spent on the request port is taken from the event port's
  // share.
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  auto attach = [&](net::TcpStream& stream, int port) {
    for (;;) {
      bool refused = false;
      if (stream.connect(host, port, millisecondsLeft(deadline), error, &refused)) {
        return true;
      }
      // Only a refused connection is retried, and only while time remains and keepTrying, if set,
      // agrees; any other failure returns at once with its error.
      if (!refused || Clock::now() >= deadline || (keepTrying && !keepTrying())) {
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  };
  // The request port goes first; if either fails, both are closed so isOpen never reports half a
  // connection.
  if (!attach(request_, requestPort) || !attach(event_, eventPort)) {
    close();
    return false;
  }
  return true;
}

void Connection::close() {
  request_.close();
  event_.close();
  requestFramer_ = TextFramer();
  eventFramer_ = TextFramer();
}

bool Connection::send(std::string_view line, std::string* error) {
  if (!request_.isOpen()) {
    if (error != nullptr) {
      *error = "not connected";
    }
    return false;
  }
  if (!request_.sendAll(line, kSendTimeoutMs)) {
    if (error != nullptr) {
      *error = "cannot send to the server";
    }
    return false;
  }
  return true;
}

Wait Connection::readText(net::TcpStream& stream, TextFramer& framer, std::string& text, int timeoutMs) {
  const Deadline deadline(timeoutMs);
  for (;;) {
    // A text already framed is returned before any wait, so several texts arriving in one receive
    // are handed out one per call without blocking.
    if (std::optional<FramedText> framed = framer.next()) {
      if (framed->oversized) {
        text.clear();
        return Wait::Oversized;
      }
      text = std::move(framed->text);
      return Wait::Text;
    }
    if (!stream.isOpen()) {
      return Wait::Closed;
    }
    const net::Handle handles[2] = {stream.handle(), interrupt_};
    // ready is 0 when the stream is readable and 1 when the interrupt is; any other value ends the
    // wait as TimedOut. The interrupt is not read here, so each later wait also ends Interrupted
    // while it stays readable.
    const int ready = net::waitReadable(handles, interrupt_ == net::kInvalid ? 1 : 2, deadline.left());
    if (ready == 1) {
      return Wait::Interrupted;
    }
    if (ready != 0) {
      return Wait::TimedOut;
    }
    char buffer[65536];
    const long n = stream.receive(buffer, sizeof buffer, 0);
    // Readable but nothing taken yet: wait again within the same deadline.
    if (n == net::kTimedOut) {
      continue;
    }
    // Zero (the peer closed) or an error closes the stream, so later reads report Closed without
    // touching the socket.
    if (n <= 0) {
      stream.close();
      return Wait::Closed;
    }
    framer.append(buffer, static_cast<size_t>(n));
  }
}

Wait Connection::readReply(std::string& text, int timeoutMs) {
  return readText(request_, requestFramer_, text, timeoutMs);
}

Wait Connection::readEvent(Event& event, int timeoutMs) {
  std::string text;
  const Wait wait = readText(event_, eventFramer_, text, timeoutMs);
  if (wait == Wait::Text) {
    event = parseEvent(text);
  } else if (wait == Wait::Closed) {
    event = Event{};
    event.kind = EventKind::Closed;
  } else if (wait == Wait::Oversized) {
    event = Event{};
    event.raw = "(an event too long to keep)";
  }
  return wait;
}

// Each read has a zero timeout, so only texts already received are dropped; oversized ones are
// counted too.
int Connection::dropStrayReplies() {
  int dropped = 0;
  std::string text;
  for (;;) {
    const Wait wait = readReply(text, 0);
    if (wait != Wait::Text && wait != Wait::Oversized) {
      return dropped;
    }
    ++dropped;
  }
}

CallResult Connection::call(Command command, const std::vector<std::string>& fields, int timeoutMs) {
  CallResult result;
  const std::optional<std::string> line = composeCommand(command, fields, &result.error);
  if (!line) {
    // Composing failed: the result keeps wait TimedOut, ok false and the error composeCommand
    // wrote.
    return result;
  }
  // Unasked texts go first, so the read below gets this command's answer rather than an older one.
  dropStrayReplies();
  if (!send(*line, &result.error)) {
    result.wait = Wait::Closed;
    return result;
  }
  result.wait = readReply(result.text, timeoutMs);
  if (result.wait != Wait::Text) {
    result.error = waitText(result.wait);
    return result;
  }
  Parsed<ReplyValue> parsed = parseReply(commandInfo(command).reply, result.text);
  if (!parsed) {
    result.error = parsed.error();
    return result;
  }
  result.value = std::move(*parsed);
  result.ok = true;
  return result;
}

Wait Connection::waitForStop(int timeoutMs, const std::function<void(const Event&)>& onEvent, Event& last) {
  const Deadline deadline(timeoutMs);
  for (;;) {
    const Wait wait = readEvent(last, deadline.left());
    if (wait == Wait::Text || wait == Wait::Oversized || wait == Wait::Closed) {
      if (onEvent) {
        onEvent(last);
      }
      if (last.kind == EventKind::Stopped || last.kind == EventKind::Ended || last.kind == EventKind::Closed) {
        // A closed channel still ends the wait with last of kind Closed, so it is returned as
        // Text; callers tell it apart by last.kind.
        return wait == Wait::Closed ? Wait::Text : wait;
      }
      continue;
    }
    return wait;
  }
}

}  // namespace icdclient
