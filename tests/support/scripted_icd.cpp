/*
 * Runs a scripted device on its own thread. The builder methods append steps to steps_ before
 * start(): expect bytes, send bytes, or run an action. run() then works through them in order with
 * runSteps, and expectBytes and sendBytes read and write the line one byte at a time through
 * nextByte's chunk buffer. An optional idle request set by whenIdle is answered with a fixed reply
 * whenever it arrives in place of the expected bytes, and again after the script. The outcome is
 * shared under mutex_ (done_, the first failure_, every received byte), and changed_ wakes
 * finished(); stop() sets stopping_, which the waits check between polls of at most SLICE_MS.
 */
#include "tests/support/scripted_icd.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>

namespace icdserver::testing {

namespace {

using Clock = std::chrono::steady_clock;

/// The stop flag is looked at this often while waiting.
constexpr int SLICE_MS = 20;

// True when prefix is the leading part of of; an empty prefix fits any run.
bool isPrefix(const Bytes& prefix, const Bytes& of) {
  return prefix.size() <= of.size() && std::equal(prefix.begin(), prefix.end(), of.begin());
}

}  // namespace

// Two uppercase hex digits per byte, separated by single spaces: {0x06, 0xAB} gives "06 AB", and
// an empty run gives an empty string.
std::string hexOf(const Bytes& bytes) {
  std::string text;
  for (uint8_t b : bytes) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02X", b);
    if (!text.empty()) {
      text += ' ';
    }
    text += hex;
  }
  return text;
}

// Port 0 lets the system pick a free loopback port; if listening fails, error_ holds the reason,
// tcpPath_ stays empty and ok() is false.
ScriptedIcd::ScriptedIcd(Line line) : tcp_(line == Line::Tcp) {
  if (!tcp_) {
    pty_.open();
  } else if (listener_.listen("127.0.0.1", 0, &error_)) {
    tcpPath_ = "tcp:" + m16net::endpointText(listener_.local());
  }
}

// On TCP the host's connection is accepted lazily, on the first call that finds none open; until
// one is open the descriptor is negative and the callers poll the listener instead.
int ScriptedIcd::lineFd() {
  if (!tcp_) {
    return pty_.master();
  }
  if (!connection_.isOpen()) {
    connection_ = listener_.accept();
  }
  return static_cast<int>(connection_.handle());
}

ScriptedIcd& ScriptedIcd::hangUp() {
  // Runs as a step on the script's thread; the next read or write through lineFd accepts a fresh
  // connection.
  return then([this] { connection_.close(); });
}

ScriptedIcd& ScriptedIcd::expect(Bytes bytes) {
  steps_.push_back(Step{true, std::move(bytes), {}});
  return *this;
}

ScriptedIcd& ScriptedIcd::send(Bytes bytes) {
  steps_.push_back(Step{false, std::move(bytes), {}});
  return *this;
}

ScriptedIcd& ScriptedIcd::then(std::function<void()> action) {
  steps_.push_back(Step{false, {}, std::move(action)});
  return *this;
}

ScriptedIcd& ScriptedIcd::probe(Bytes answer) { return expect({icdsim::PROBE}).send(std::move(answer)); }

ScriptedIcd& ScriptedIcd::request(uint8_t code, Bytes data, uint8_t acknowledgement) {
  return expect(icdsim::buildFrame(code, data)).send({acknowledgement});
}

ScriptedIcd& ScriptedIcd::answer(uint8_t code, Bytes data, std::optional<uint8_t> echo) {
  // The frame goes out first, then the host's ACK is awaited, and only then is the optional echo
  // byte sent.
  send(icdsim::buildFrame(code, data)).expect({icdsim::ACK});
  if (echo) {
    send({*echo});
  }
  return *this;
}

ScriptedIcd& ScriptedIcd::exchange(uint8_t code, Bytes data, uint8_t answerCode, Bytes answerData) {
  return request(code, std::move(data)).answer(answerCode, std::move(answerData));
}

ScriptedIcd& ScriptedIcd::rejected(Bytes bytes) {
  // After the host's NAK, a single 0x00 byte follows.
  return send(std::move(bytes)).expect({icdsim::NAK}).send({0x00});
}

ScriptedIcd& ScriptedIcd::whenIdle(uint8_t code, Bytes data, uint8_t answerCode, Bytes answerData) {
  // One idle request at a time: a second call replaces the first. The reply sends ACK, sends the
  // answer frame, waits for the host's ACK and confirms with ACK.
  idleRequest_ = icdsim::buildFrame(code, data);
  idleReply_ = {Step{false, {icdsim::ACK}, {}}, Step{false, icdsim::buildFrame(answerCode, answerData), {}},
                Step{true, {icdsim::ACK}, {}}, Step{false, {icdsim::ACK}, {}}};
  return *this;
}

// The thread reads steps_ and the idle members without a lock, so the whole script must be built
// before this call.
void ScriptedIcd::start() { thread_ = std::thread([this] { run(); }); }

bool ScriptedIcd::finished(int timeoutMs) {
  std::unique_lock lock(mutex_);
  // Wakes early on either outcome; true only when the script completed and nothing failed, even
  // after the script ended.
  changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return done_ || !failure_.empty(); });
  return done_ && failure_.empty();
}

void ScriptedIcd::stop() {
  // nextByte and sendBytes notice the flag within one poll slice, so the join is bounded.
  stopping_ = true;
  if (thread_.joinable()) {
    thread_.join();
  }
}

std::string ScriptedIcd::failure() const {
  std::lock_guard lock(mutex_);
  return failure_;
}

Bytes ScriptedIcd::received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

void ScriptedIcd::fail(std::string what) {
  std::lock_guard lock(mutex_);
  // Only the first failure is kept; later ones still wake waiters.
  if (failure_.empty()) {
    failure_ = std::move(what);
  }
  changed_.notify_all();
}

void ScriptedIcd::run() {
  // Idle requests may interleave with the script only when whenIdle was called.
  const bool matched = runSteps(steps_, !idleRequest_.empty());
  {
    std::lock_guard lock(mutex_);
    done_ = matched;
    changed_.notify_all();
  }
  if (!matched) {
    return;
  }
  // After the script: answer idle requests, and note anything else. A quiet
  // line is no failure here: the host may have gone.
  while (!stopping_) {
    const std::optional<uint8_t> byte = nextByte(SLICE_MS);
    if (!byte) {
      continue;
    }
    if (idleRequest_.empty()) {
      fail("a byte after the script: " + hexOf({*byte}));
      return;
    }
    // nextByte has just advanced past this byte, so stepping back one hands it to expectBytes as
    // the first byte of the idle request.
    --bufferedAt_;  // the byte begins the request that expectBytes reads
    // A mismatch or a failed send during an idle answer ends the thread; the failure was already
    // recorded by the step that failed.
    if (!expectBytes(idleRequest_, false) || !runSteps(idleReply_, false)) {
      return;
    }
    ++idleAnswers_;
  }
}

bool ScriptedIcd::runSteps(const std::vector<Step>& steps, bool idleAllowed) {
  for (const Step& step : steps) {
    if (step.action) {
      step.action();
      continue;
    }
    // Stops at the first step that fails; actions cannot fail.
    if (!(step.expect ? expectBytes(step.bytes, idleAllowed) : sendBytes(step.bytes))) {
      return false;
    }
  }
  return true;
}

bool ScriptedIcd::expectBytes(const Bytes& expected, bool idleAllowed) {
  Bytes pending;
  auto deadline = Clock::now() + std::chrono::milliseconds(EXPECT_WAIT_MS);
  // Bytes stay in pending only while they fit expected, so reaching its length means an exact
  // match.
  while (pending.size() < expected.size() || !isPrefix(expected, pending)) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    const std::optional<uint8_t> byte = left > 0 ? nextByte(static_cast<int>(left)) : std::nullopt;
    if (!byte) {
      if (!stopping_) {
        fail("waited in vain for " + hexOf(expected) + "; got " + hexOf(pending));
      }
      return false;
    }
    pending.push_back(*byte);
    // Bytes that still fit the expected run are taken as part of it; only when they depart from it
    // are they tried against the idle request, so a shared leading part counts for either.
    if (isPrefix(pending, expected)) {
      continue;
    }
    if (idleAllowed && isPrefix(pending, idleRequest_)) {
      if (pending.size() == idleRequest_.size()) {
        if (!runSteps(idleReply_, false)) {
          return false;
        }
        ++idleAnswers_;
        pending.clear();
        // Each full idle answer empties pending and restarts the wait for the expected bytes.
        deadline = Clock::now() + std::chrono::milliseconds(EXPECT_WAIT_MS);
      }
      continue;
    }
    fail("expected " + hexOf(expected) + "; got " + hexOf(pending));
    return false;
  }
  return true;
}

bool ScriptedIcd::sendBytes(const Bytes& bytes) {
  size_t done = 0;
  const auto deadline = Clock::now() + std::chrono::milliseconds(EXPECT_WAIT_MS);
  while (done < bytes.size()) {
    // With no TCP connection yet, fd is negative, nothing is written, and the poll below waits on
    // the listener for the host to connect.
    const int fd = lineFd();
    const ssize_t n = fd < 0 ? 0
                      : tcp_ ? ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL)
                             : ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    // EAGAIN and EINTR are retried after a poll; any other error ends the step.
    if (n < 0 && errno != EAGAIN && errno != EINTR) {
      fail("write to the line failed");
      return false;
    }
    // The deadline covers the whole run of bytes, not each partial write.
    if (Clock::now() > deadline || stopping_) {
      fail("could not send " + hexOf(bytes));
      return false;
    }
    pollfd p{fd >= 0 ? fd : static_cast<int>(listener_.handle()), static_cast<short>(fd >= 0 ? POLLOUT : POLLIN), 0};
    ::poll(&p, 1, SLICE_MS);
  }
  return true;
}

std::optional<uint8_t> ScriptedIcd::nextByte(int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  // A chunk from the line is served byte by byte; the descriptor is read again only once every
  // buffered byte has been handed out.
  while (bufferedAt_ == buffered_.size()) {
    if (stopping_) {
      return std::nullopt;
    }
    uint8_t chunk[512];
    const int fd = lineFd();
    const ssize_t n = fd < 0 ? -1 : ::read(fd, chunk, sizeof chunk);
    if (n > 0) {
      buffered_.assign(chunk, chunk + n);
      bufferedAt_ = 0;
      std::lock_guard lock(mutex_);
      // received() reads this from the test's thread, hence the lock; each chunk is recorded once,
      // when it is read.
      received_.insert(received_.end(), chunk, chunk + n);
      break;
    }
    // A read that yields nothing falls through to polling until the caller's deadline.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      return std::nullopt;
    }
    pollfd p{fd >= 0 ? fd : static_cast<int>(listener_.handle()), POLLIN, 0};
    ::poll(&p, 1, static_cast<int>(std::min<long long>(left, SLICE_MS)));
  }
  return buffered_[bufferedAt_++];
}

}  // namespace icdserver::testing
