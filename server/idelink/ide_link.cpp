#include "server/idelink/ide_link.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

#include "server/idelink/chunk_queue.h"
#include "server/idelink/socket_layer.h"

namespace icdserver {

std::atomic<int> stopRequested{0};
std::atomic<int> linkClosed{0};

namespace {

using net::INVALID_HANDLE;
using net::SocketHandle;

/// Sockets, queues and thread of the link. Never destroyed: a fatal error ends
/// the process with std::exit while the receive thread may still be using them.
struct LinkState {
  SocketHandle connection[2] = {INVALID_HANDLE, INVALID_HANDLE};
  net::Waker waker;
  std::thread receiver;
  ChunkQueue queues[2];
  std::atomic<long> received[2] = {0, 0};
  /// Set while the receive thread leaves the request connection unread
  /// because the request queue is full; a read that makes room wakes it.
  std::atomic<bool> requestsPaused{false};
};

LinkState& link() {
  static LinkState* state = new LinkState;
  return *state;
}

bool validChannel(int channel) { return channel == REQUEST_CHANNEL || channel == EVENT_CHANNEL; }

/// Closes the listeners on every way out of openIdeLink, and the accepted
/// connections unless the link came up.
struct SetUpGuard {
  SocketHandle listener[2] = {INVALID_HANDLE, INVALID_HANDLE};
  SocketHandle accepted[2] = {INVALID_HANDLE, INVALID_HANDLE};
  bool linked = false;
  ~SetUpGuard() {
    for (SocketHandle l : listener) {
      net::shutdownBoth(l);
      net::closeHandle(l);
    }
    if (!linked) {
      for (SocketHandle c : accepted) {
        net::closeHandle(c);
      }
    }
  }
};

void connectionEnded(int channel) {
  LinkState& s = link();
  linkClosed = channel + 1;
  stopRequested = 1;
  s.queues[REQUEST_CHANNEL].wakeWaiters();
  s.queues[EVENT_CHANNEL].wakeWaiters();
}

/// Receives once on a readable connection. False when the connection has ended.
bool receiveInto(int channel, std::vector<char>& buffer) {
  LinkState& s = link();
  const long n = net::receiveSome(s.connection[channel], buffer.data(), RECEIVE_MAX);
  if (n == net::IO_WOULD_BLOCK) {
    return true;
  }
  if (n < 1) {
    connectionEnded(channel);
    return false;
  }
  // Nothing reads the event channel's data: it is dropped.
  if (channel == REQUEST_CHANNEL) {
    buffer[static_cast<size_t>(n)] = '\0';
    // The chunk is the text up to its first zero byte.
    s.queues[channel].append(std::string(buffer.data()));
  }
  ++s.received[channel];  // counted once queued: a caller that sees the count finds the chunk
  return true;
}

/// True when one more receive could take the request queue past its limit.
bool requestQueueFull() {
  return link().queues[REQUEST_CHANNEL].bytes() + RECEIVE_MAX + ChunkQueue::CHUNK_OVERHEAD > REQUEST_QUEUE_LIMIT;
}

/// Decides whether the receive thread leaves the request connection unread
/// for now. The flag is raised before the queue is looked at again, and a
/// reader looks at the flag after it has taken a chunk (resumeRequests), so
/// one of the two always sees the other: no wake-up is missed.
bool pauseRequests() {
  LinkState& s = link();
  if (!requestQueueFull()) {
    s.requestsPaused = false;
    return false;
  }
  s.requestsPaused = true;
  if (!requestQueueFull()) {
    s.requestsPaused = false;
    return false;
  }
  return true;
}

/// Called after a chunk was taken from the request queue: wakes a receive
/// thread that waits for room.
void resumeRequests() {
  LinkState& s = link();
  if (s.requestsPaused && !requestQueueFull() && s.waker.writeEnd != INVALID_HANDLE) {
    net::signalWaker(s.waker);
  }
}

void receiveLoop() {
  LinkState& s = link();
  std::vector<char> buffer(RECEIVE_MAX + 1);
  const SocketHandle handles[3] = {s.connection[0], s.connection[1], s.waker.readEnd};
  for (;;) {
    // With the request queue full, the request connection is watched for its
    // end only; TCP holds the IDE's further commands back meanwhile.
    const bool paused = pauseRequests();
    const bool endOnly[3] = {paused, false, false};
    bool readable[3] = {false, false, false};
    // Blocks until data, a hang-up or a wake-up: an idle server sleeps here.
    net::waitReadable(handles, readable, 3, -1, endOnly);
    if (readable[2]) {
      net::drainWaker(s.waker);
    }
    if (stopRequested) {
      net::shutdownBoth(s.connection[0]);
      net::shutdownBoth(s.connection[1]);
      return;
    }
    if (paused && readable[REQUEST_CHANNEL]) {
      connectionEnded(REQUEST_CHANNEL);
      return;
    }
    for (int channel = 0; channel < 2; ++channel) {
      if (readable[channel] && !receiveInto(channel, buffer)) {
        return;
      }
    }
  }
}

int takeChunk(int channel, std::string& text, bool remove) {
  text.clear();
  if (linkClosed) {
    return -1;
  }
  if (!validChannel(channel)) {
    return 0;
  }
  ChunkQueue& queue = link().queues[channel];
  if (remove) {
    if (queue.read(text) && channel == REQUEST_CHANNEL) {
      resumeRequests();
    }
  } else {
    queue.peek(text);
  }
  return static_cast<int>(text.size());
}

}  // namespace

int openIdeLink(int requestPort, int eventPort, int waitMs) {
  linkClosed = 0;
  LinkState& s = link();
  if (s.receiver.joinable() || !net::startup()) {
    return -1;
  }
  const char* address = std::getenv(BIND_ADDRESS_VARIABLE);
  if (address == nullptr || *address == '\0') {
    address = DEFAULT_BIND_ADDRESS;
  }
  uint32_t networkAddress = 0;
  if (!net::parseIpv4(address, &networkAddress)) {
    std::fprintf(stderr, "%s is not an IPv4 address: \"%s\"\n", BIND_ADDRESS_VARIABLE, address);
    std::fflush(stderr);
    return -1;
  }

  SetUpGuard guard;
  guard.listener[0] = net::openListener(networkAddress, requestPort);
  if (guard.listener[0] == INVALID_HANDLE) {
    return -1;
  }
  guard.listener[1] = net::openListener(networkAddress, eventPort);
  if (guard.listener[1] == INVALID_HANDLE) {
    return -1;
  }

  // One connection per pass, the request channel first when both are ready;
  // each pass waits at most waitMs.
  while (guard.accepted[0] == INVALID_HANDLE || guard.accepted[1] == INVALID_HANDLE) {
    SocketHandle waiting[2];
    int channelOf[2];
    int count = 0;
    for (int channel = 0; channel < 2; ++channel) {
      if (guard.accepted[channel] == INVALID_HANDLE) {
        waiting[count] = guard.listener[channel];
        channelOf[count++] = channel;
      }
    }
    bool readable[2] = {false, false};
    net::waitReadable(waiting, readable, count, waitMs);
    int ready = -1;
    for (int i = 0; i < count && ready < 0; ++i) {
      if (readable[i]) {
        ready = i;
      }
    }
    if (ready < 0) {
      return -1;
    }
    const int channel = channelOf[ready];
    guard.accepted[channel] = net::acceptConnection(guard.listener[channel]);
    if (guard.accepted[channel] == INVALID_HANDLE) {
      return -1;
    }
  }

  if (!net::setNonBlocking(guard.accepted[0]) || !net::setNonBlocking(guard.accepted[1]) ||
      !net::createWaker(&s.waker)) {
    return -1;
  }
  s.connection[0] = guard.accepted[0];
  s.connection[1] = guard.accepted[1];
  guard.linked = true;
  try {
    s.receiver = std::thread(receiveLoop);
  } catch (const std::system_error&) {
    return -1;  // without its receive thread the link cannot work
  }
  return 0;
}

int readChunk(int channel, std::string& text) { return takeChunk(channel, text, true); }

int peekChunk(int channel, std::string& text) { return takeChunk(channel, text, false); }

bool haltOrStopQueued(int channel) {
  return linkClosed == 0 && validChannel(channel) && link().queues[channel].anyBeginsWith({"halt", "stop"});
}

int waitChunk(int channel, std::string& text) {
  text.clear();
  if (linkClosed) {
    return -1;
  }
  if (!validChannel(channel)) {
    return 0;
  }
  const bool taken = link().queues[channel].waitRead(text, [] { return linkClosed != 0 || stopRequested != 0; });
  if (taken && channel == REQUEST_CHANNEL) {
    resumeRequests();
  }
  if (!taken || linkClosed) {
    text.clear();
    return -1;
  }
  return static_cast<int>(text.size());
}

int sendStallLimitMs = SEND_STALL_LIMIT_MS;

int sendText(int channel, const char* text) {
  if (linkClosed || !validChannel(channel) || text == nullptr) {
    return -1;
  }
  const SocketHandle connection = link().connection[channel];
  if (connection == INVALID_HANDLE) {
    return -1;
  }
  const size_t total = std::strlen(text) + 1;  // the terminating zero travels too
  size_t done = 0;
  auto lastProgress = std::chrono::steady_clock::now();
  while (done < total) {
    const long n = net::sendSome(connection, text + done, total - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      lastProgress = std::chrono::steady_clock::now();
    } else if (n == net::IO_FAILED || linkClosed ||
               std::chrono::steady_clock::now() - lastProgress > std::chrono::milliseconds(sendStallLimitMs)) {
      return -1;
    } else {
      // The connection is full: wait for room, looking at linkClosed now and then.
      net::waitWritable(connection, 100);
    }
  }
  return total > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(total);
}

long chunksReceived(int channel) { return validChannel(channel) ? link().received[channel].load() : 0; }

size_t queuedBytes(int channel) { return validChannel(channel) ? link().queues[channel].bytes() : 0; }

void requestStop() {
  stopRequested = 1;
  LinkState& s = link();
  if (s.waker.writeEnd != INVALID_HANDLE) {
    net::signalWaker(s.waker);
  }
  s.queues[REQUEST_CHANNEL].wakeWaiters();
  s.queues[EVENT_CHANNEL].wakeWaiters();
}

void finishIdeLink() {
  requestStop();
  LinkState& s = link();
  if (s.receiver.joinable()) {
    s.receiver.join();
  }
}

void resetIdeLink() {
  finishIdeLink();
  LinkState& s = link();
  for (SocketHandle& c : s.connection) {
    net::closeHandle(c);
    c = INVALID_HANDLE;
  }
  net::closeWaker(&s.waker);
  s.queues[0].clear();
  s.queues[1].clear();
  s.received[0] = 0;
  s.received[1] = 0;
  s.requestsPaused = false;
  linkClosed = 0;
  stopRequested = 0;
}

}  // namespace icdserver
