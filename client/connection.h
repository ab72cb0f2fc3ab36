// The IDE's two connections to icdserver: the request channel (commands and
// their replies) and the event channel (runs, stops, the end). Every wait is
// bounded, and a text longer than kMaxTextBytes is dropped, not kept.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "client/events.h"
#include "client/net.h"
#include "client/protocol.h"
#include "client/replies.h"
#include "client/text_framer.h"

namespace icdclient {

/// How a wait ended.
enum class Wait {
  Text,         ///< a text (or event) arrived
  TimedOut,     ///< nothing within the time given
  Closed,       ///< the server closed the connection (or it failed)
  Interrupted,  ///< the interrupt handle became readable
  Oversized,    ///< a text longer than the limit arrived and was dropped
};

const char* waitText(Wait wait);

/// One command's outcome.
struct CallResult {
  Wait wait = Wait::TimedOut;
  bool ok = false;          ///< the reply arrived and parsed
  ReplyValue value;         ///< the parsed reply when ok
  std::string text;         ///< the reply as received
  std::string error;        ///< why not ok
};

class Connection {
 public:
  /// Connects the request channel, then the event channel, retrying a port
  /// where nothing listens yet until timeoutMs has passed. keepTrying, when
  /// given, is asked between attempts and can give up early (say, when the
  /// server started for us has exited).
  bool connect(const std::string& host, int requestPort, int eventPort, int timeoutMs, std::string* error,
               const std::function<bool()>& keepTrying = {});
  void close();
  bool isOpen() const { return request_.isOpen() && event_.isOpen(); }

  /// A handle whose readability ends every wait with Wait::Interrupted (for
  /// Ctrl-C); kInvalid for none. The handle is not read here.
  void setInterrupt(net::Handle handle) { interrupt_ = handle; }

  /// Sends one command line as it stands.
  bool send(std::string_view line, std::string* error);
  /// The next text on the request channel.
  Wait readReply(std::string& text, int timeoutMs);
  /// The next event. A closed event channel gives Wait::Closed and an event
  /// of kind Closed.
  Wait readEvent(Event& event, int timeoutMs);
  /// True when an event has arrived whole and waits to be read.
  bool eventBuffered() const { return eventFramer_.hasText(); }
  /// The event channel's handle, for waiting on it beside others.
  net::Handle eventHandle() const { return event_.handle(); }

  /// Reads and drops replies that arrived unasked; returns how many.
  int dropStrayReplies();

  /// Composes the command, sends it and reads and parses its reply.
  CallResult call(Command command, const std::vector<std::string>& fields, int timeoutMs);

  /// Reads events until a stop ("suspended"), the end of the session or a
  /// closed channel, handing each to onEvent. Returns Wait::Text with the
  /// last event in last when one of those came.
  Wait waitForStop(int timeoutMs, const std::function<void(const Event&)>& onEvent, Event& last);

 private:
  Wait readText(net::TcpStream& stream, TextFramer& framer, std::string& text, int timeoutMs);

  net::TcpStream request_;
  net::TcpStream event_;
  TextFramer requestFramer_;
  TextFramer eventFramer_;
  net::Handle interrupt_ = net::kInvalid;
};

}  // namespace icdclient
