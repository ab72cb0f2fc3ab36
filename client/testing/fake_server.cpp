/*
 * Stands in for the debug server over two loopback TCP connections, one for requests and one for
 * events. The constructor opens both listeners and a wake pipe, and starts the serving thread only
 * when all three exist. serve accepts one connection per port, announces "debuggerStarted", then
 * splits request bytes into lines and hands each to handleLine. handleLine records the line, picks
 * a canned response by the word's letter sum, and sends its replies, then its events. mutex_
 * guards the responses, received lines and connected flag, with changed_ waking the waiters;
 * sendMutex_ keeps closeConnections from closing a descriptor while sendAll writes to it.
 */
#include "client/testing/fake_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace icdclient::testing {

namespace {

// Binds to loopback only; port 0 lets the system choose, and getsockname reports the real port
// through actualPort. Any failure closes the socket and returns -1.
int listenOn(int port, int& actualPort) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) {
    return -1;
  }
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  socklen_t length = sizeof address;
  // A backlog of 1 is enough, since one connection is accepted per port.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 1) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd);
    return -1;
  }
  actualPort = ntohs(address.sin_port);
  return fd;
}

// The command word's letter sum, computed here independently of the client.
int wordSum(const std::string& line) {
  // Sums only the leading lowercase letters, so "ab$x" gives 97 + 98 = 195; a line starting with
  // anything else sums to 0.
  int sum = 0;
  for (char c : line) {
    if (c < 'a' || c > 'z') {
      break;
    }
    sum += c;
  }
  return sum;
}

// One trailing zero byte is how each text is framed on both channels.
std::string zeroTerminated(const std::string& text) { return text + std::string(1, '\0'); }

}  // namespace

FakeServer::FakeServer(int requestPort, int eventPort, std::map<int, FakeResponse> responses)
    : responses_(std::move(responses)) {
  listenRequest_ = listenOn(requestPort, requestPort_);
  listenEvent_ = listenOn(eventPort, eventPort_);
  // The pipe's only use is waking serve's poll: the destructor writes one byte to it.
  int pipeFds[2];
  if (::pipe(pipeFds) == 0) {
    wakeRead_ = pipeFds[0];
    wakeWrite_ = pipeFds[1];
  }
  listening_ = listenRequest_ >= 0 && listenEvent_ >= 0 && wakeRead_ >= 0;
  if (listening_) {
    thread_ = std::thread([this] { serve(); });
  }
}

FakeServer::~FakeServer() {
  // quit_ is set before the wake byte, so the woken thread sees it and leaves its loop.
  quit_ = true;
  if (wakeWrite_ >= 0) {
    const char byte = 'q';
    [[maybe_unused]] const ssize_t n = ::write(wakeWrite_, &byte, 1);
  }
  if (thread_.joinable()) {
    thread_.join();
  }
  // Closed only after the join, so the serving thread never touches a closed descriptor.
  for (int fd : {listenRequest_, listenEvent_, requestFd_.load(), eventFd_.load(), wakeRead_, wakeWrite_}) {
    if (fd >= 0) {
      ::close(fd);
    }
  }
}

void FakeServer::on(int sum, FakeResponse response) {
  std::lock_guard lock(mutex_);
  responses_[sum] = std::move(response);
}

// Loops over partial sends; MSG_NOSIGNAL turns a closed peer into an error instead of a signal,
// and the first failure silently ends the send.
void FakeServer::sendAll(int fd, const std::string& bytes) {
  std::lock_guard lock(sendMutex_);
  size_t done = 0;
  while (fd >= 0 && done < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) {
      return;
    }
    done += static_cast<size_t>(n);
  }
}

void FakeServer::sendEvent(const std::string& text) { sendAll(eventFd_, zeroTerminated(text)); }

void FakeServer::sendRequestChannelBytes(const std::string& bytes) { sendAll(requestFd_, bytes); }

void FakeServer::closeConnections() {
  std::lock_guard lock(sendMutex_);
  for (std::atomic<int>* fd : {&requestFd_, &eventFd_}) {
    // exchange makes each descriptor close exactly once, even when both threads call this.
    const int old = fd->exchange(-1);
    if (old >= 0) {
      ::shutdown(old, SHUT_RDWR);
      ::close(old);
    }
  }
}

std::vector<std::string> FakeServer::received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

bool FakeServer::waitReceived(size_t n, int timeoutMs) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return received_.size() >= n; });
}

bool FakeServer::waitConnected(int timeoutMs) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return connected_; });
}

void FakeServer::handleLine(const std::string& line) {
  FakeResponse response;
  {
    std::lock_guard lock(mutex_);
    received_.push_back(line);
    // The response is copied under the lock and used outside it, so a test calling on() or
    // received() is not blocked during the event delay. An unknown sum gets the server's warning
    // text.
    auto it = responses_.find(wordSum(line));
    if (it != responses_.end()) {
      response = it->second;
    } else {
      response.replies = {"Warning: it is not a valid debug command, please check to the debugger help manuls\n"};
    }
  }
  changed_.notify_all();
  for (const std::string& reply : response.replies) {
    sendAll(requestFd_, response.rawReply ? reply : zeroTerminated(reply));
  }
  // The delay applies only when there are events, leaving a gap after the replies.
  if (!response.events.empty() && response.eventDelayMs > 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(response.eventDelayMs));
  }
  for (const std::string& event : response.events) {
    sendEvent(event);
  }
  if (response.closeAfter) {
    closeConnections();
  }
}

void FakeServer::serve() {
  // Sets finished_ on every return from serve, whatever path it takes.
  struct Finish {
    std::atomic<bool>& flag;
    ~Finish() { flag = true; }
  } finish{finished_};
  // Accept both connections, in either order, within 10 s.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!quit_ && (requestFd_ < 0 || eventFd_ < 0) && std::chrono::steady_clock::now() < deadline) {
    pollfd fds[3] = {{listenRequest_, POLLIN, 0}, {listenEvent_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
    if (::poll(fds, 3, 100) <= 0) {
      continue;
    }
    // Each channel is accepted once; further connections on a port stay unaccepted.
    if (requestFd_ < 0 && (fds[0].revents & POLLIN) != 0) {
      requestFd_ = ::accept(listenRequest_, nullptr, nullptr);
    }
    if (eventFd_ < 0 && (fds[1].revents & POLLIN) != 0) {
      eventFd_ = ::accept(listenEvent_, nullptr, nullptr);
    }
  }
  if (quit_ || requestFd_ < 0 || eventFd_ < 0) {
    return;
  }
  {
    std::lock_guard lock(mutex_);
    connected_ = true;
  }
  changed_.notify_all();
  sendEvent("debuggerStarted\n");

  // Holds a partial line between reads.
  std::string pending;
  while (!quit_) {
    const int fd = requestFd_;
    if (fd < 0) {
      return;
    }
    pollfd fds[2] = {{fd, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
    // Timeouts and wake-only polls loop back to check quit_; POLLHUP and POLLERR pass through so
    // recv reports the close.
    if (::poll(fds, 2, 100) <= 0 || (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
      continue;
    }
    char buffer[4096];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    // End of input or an error closes both connections, and returning marks the session finished.
    if (n <= 0) {
      closeConnections();
      return;
    }
    pending.append(buffer, static_cast<size_t>(n));
    size_t end;
    // For "a\nb", handles "a" and keeps "b" until its line end arrives.
    while ((end = pending.find('\n')) != std::string::npos) {
      const std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      handleLine(line);
    }
  }
}

std::map<int, FakeResponse> FakeServer::modelSession() {
  const std::string stop = "$5.0$main.c$12\n";
  std::map<int, FakeResponse> m;
  // One "ok" reply with no events and no delay.
  const FakeResponse ok{{"ok\n"}, {}, 0, false, false};
  for (int sum : {517, 519, 1326, 652, 665, 558, 754, 854, 614, 765}) {
    m[sum] = ok;
  }
  m[425] = {{"ok\n"}, {"suspended$client" + stop}, 0, false, false};        // halt
  m[547] = {{"ok\n"}, {"suspended$reset$5.0$main.c$3\n"}, 0, false, false};  // reset
  // The 50 ms delay separates the reply from the run and breakpoint events.
  m[341] = {{"ok\n"}, {"run$client\n", "suspended$breakpoint" + stop}, 50, false, false};
  m[886] = {{"ok\n"}, {"run$stepinto\n", "suspended$stepinto$5.0$main.c$13\n"}, 0, false, false};
  m[788] = {{"ok\n"}, {"run$stepout\n", "suspended$stepout$5.0$main.c$14\n"}, 0, false, false};
  m[888] = {{"ok\n"}, {"run$stepover\n", "suspended$stepover$5.0$main.c$13\n"}, 0, false, false};
  // rawReply sends this reply without its zero byte.
  m[454] = {{"ok\n"}, {"stoped$client\n"}, 0, true, false};
  m[320] = {{"RAM$0x0|0x0$0x1|0xff$0x2|0x12c$0x80|0x7$\n"}, {}, 0, false, false};
  m[435] = {{"RAM$0x20|0x5$0x21|0x6$\n"}, {}, 0, false, false};
  m[642] = m[320];
  m[523] = {{"main.c$l_12$\n"}, {}, 0, false, false};
  m[625] = {{"main.c$\n"}, {}, 0, false, false};
  m[759] = {{"EEPROM$010|1234$011|ABCD$\n"}, {}, 0, false, false};
  m[859] = {{"DEE$010|34$011|CD$\n"}, {}, 0, false, false};
  m[990] = {{"regs$PC|01a4$R0|00$R1|01$R2|02$R3|03$R4|04$R5|05$R6|06$R7|ff$PSW|03$PCH|00\n"}, {}, 0, false, false};
  m[875] = {{"regs$PC|01a4\n"}, {}, 0, false, false};
  m[535] = {{"G${counter| |0x20|5}\n"}, {}, 0, false, false};
  return m;
}

}  // namespace icdclient::testing
