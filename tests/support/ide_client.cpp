/*
 * Gives tests the IDE's end of a loopback TCP connection: connecting with retries, sending a whole
 * buffer or as much as the server takes, and reading zero-terminated texts. Received bytes collect
 * in pending_ through fill, which readText, waitClosed and readRaw share. fill records a close or
 * receive error in peerClosed_, so later reads fail at once until close resets the client. Each of
 * these readers computes one deadline per call and gives every wait only the milliseconds still
 * left. IdeConnector makes the connections on a thread of its own, so the caller's thread can run
 * openIdeLink meanwhile.
 */
#include "tests/support/ide_client.h"

#include <chrono>
#include <random>

#include "tests/support/client_socket.h"

namespace icdserver::testing {

namespace {

using Clock = std::chrono::steady_clock;

// Clamped at zero, so a deadline already passed yields a wait of 0 rather than a negative one.
int millisecondsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

}  // namespace

// Tries up to 200 random ports and keeps the first one a fresh stream socket can bind on loopback.
// The probe socket is closed before returning, so the port is only known to have been free then.
// Returns 0 when all 200 attempts fail.
int freeLoopbackPort() {
  // Ports below the system's ephemeral range (32768 and up on Linux): a port
  // taken from that range could be handed to one of the many outgoing
  // connections of parallel tests before the server under test binds it.
  static std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> pick(20000, 32000);
  for (int attempt = 0; attempt < 200; ++attempt) {
    const int port = pick(random);
    const sock::Handle s = sock::openStream();
    const bool free = s != sock::NONE && sock::bindLoopback(s, port);
    sock::closeSocket(s);
    if (free) {
      return port;
    }
  }
  return 0;
}

// Drops any earlier connection and its buffered bytes first. The small receive buffer is set on
// the new socket before connecting, so it is in place before any data arrives. After a failed
// connect the socket is closed, so connected() stays false.
bool IdeClient::tryConnect(int port, const char* host, int receiveBuffer) {
  close();
  fd_ = sock::openStream();
  if (fd_ == sock::NONE) {
    return false;
  }
  if (receiveBuffer > 0) {
    sock::setReceiveBuffer(fd_, receiveBuffer);
  }
  if (sock::connectTo(fd_, host, port)) {
    return true;
  }
  close();
  return false;
}

// A do-while, so at least one attempt is made even with timeoutMs 0. Attempts come every 5 ms,
// about 1000 of them in 5000 ms, while the server is not yet listening.
bool IdeClient::connectTo(int port, int timeoutMs, const char* host, int receiveBuffer) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  do {
    if (tryConnect(port, host, receiveBuffer)) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  } while (Clock::now() < deadline);
  return false;
}

// Resetting pending_ and peerClosed_ lets the same client connect again with no bytes or close
// state left over.
void IdeClient::close() {
  if (fd_ != sock::NONE) {
    sock::closeSocket(fd_);
  }
  fd_ = sock::NONE;
  pending_.clear();
  peerClosed_ = false;
}

// Loops because sendSome may take only part of the buffer. A zero or negative return gives false,
// and an unknown part of the bytes has then been sent.
bool IdeClient::send(std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const long n = sock::sendSome(fd_, bytes.data() + done, bytes.size() - done);
    if (n <= 0) {
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// Two limits apply: the overall deadline, and stallMs since the last byte was accepted. A zero
// return from sendNow counts as neither progress nor error, so only the stall limit ends such a
// wait. The result is the count taken so far.
size_t IdeClient::sendWhileTaken(std::string_view bytes, int stallMs, int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  auto lastProgress = Clock::now();
  size_t done = 0;
  while (done < bytes.size() && fd_ != sock::NONE) {
    const auto now = Clock::now();
    if (now >= deadline || now - lastProgress >= std::chrono::milliseconds(stallMs)) {
      break;
    }
    if (!sock::waitWritable(fd_, 50)) {
      continue;
    }
    const long n = sock::sendNow(fd_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      lastProgress = Clock::now();
    } else if (n < 0) {
      break;
    }
  }
  return done;
}

// Makes one wait and one receive of up to 64 KiB into pending_. A timeout returns false with
// nothing changed. A zero or negative receive sets peerClosed_, so every later fill fails without
// waiting.
bool IdeClient::fill(int timeoutMs) {
  if (fd_ == sock::NONE || peerClosed_) {
    return false;
  }
  if (!sock::waitReadable(fd_, timeoutMs)) {
    return false;
  }
  char buffer[65536];
  const long n = sock::receiveSome(fd_, buffer, sizeof buffer);
  if (n <= 0) {
    peerClosed_ = true;
    return false;
  }
  pending_.append(buffer, static_cast<size_t>(n));
  return true;
}

// Searches pending_ before waiting, so several texts that came in one chunk are returned without a
// poll. For example, pending "ab\0cd" returns "ab" and keeps "cd"; the zero byte is consumed.
std::optional<std::string> IdeClient::readText(int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const size_t zero = pending_.find('\0');
    if (zero != std::string::npos) {
      std::string text = pending_.substr(0, zero);
      pending_.erase(0, zero + 1);
      return text;
    }
    if (!fill(millisecondsLeft(deadline))) {
      return std::nullopt;
    }
  }
}

// Keeps filling until the peer closes or a wait finds nothing before the deadline; the bytes
// received meanwhile are never split into texts.
bool IdeClient::waitClosed(int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!peerClosed_ && fill(millisecondsLeft(deadline))) {
  }
  return peerClosed_;
}

// The clear is needed because a moved-from string is not guaranteed to be empty.
std::string IdeClient::readRaw(int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (fill(millisecondsLeft(deadline))) {
  }
  std::string all = std::move(pending_);
  pending_.clear();
  return all;
}

// The thread starts inside the constructor and holds references to both clients, which must
// outlive join. Each connectTo retries for its default 5000 ms, which covers the time before
// openIdeLink listens. With connectEvent false the event client stays unconnected.
IdeConnector::IdeConnector(IdeClient& request, IdeClient& event, int requestPort, int eventPort, bool eventFirst,
                           bool connectEvent)
    : thread_([&request, &event, requestPort, eventPort, eventFirst, connectEvent] {
        if (eventFirst && connectEvent) {
          event.connectTo(eventPort);
        }
        request.connectTo(requestPort);
        if (!eventFirst && connectEvent) {
          event.connectTo(eventPort);
        }
      }) {}

// Guarded, so an explicit join followed by the destructor's join is harmless.
void IdeConnector::join() {
  if (thread_.joinable()) {
    thread_.join();
  }
}

}  // namespace icdserver::testing
