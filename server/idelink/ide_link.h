// The IDE link: two TCP connections that the IDE opens to the server, a
// receive thread that queues whatever arrives on them, and the only three ways
// the rest of the server talks to the IDE (readChunk, peekChunk, sendText).
#pragma once

#include <atomic>
#include <cstddef>
#include <string>

namespace icdserver {

constexpr int REQUEST_CHANNEL = 0;  ///< IDE commands in, replies out
constexpr int EVENT_CHANNEL = 1;    ///< asynchronous events out

/// How long openIdeLink waits for each connection at start-up.
constexpr int LINK_WAIT_MS = 10000;
/// Most bytes one receive takes; a chunk is at most this long.
constexpr size_t RECEIVE_MAX = 102399;
/// Most memory the request queue may take (chunk texts plus a fixed overhead
/// per chunk). While one more receive could pass it, the receive thread stops
/// reading the request connection, so that TCP holds the IDE back until the
/// main loop has taken enough chunks; nothing is lost, and the end of the
/// connection is still noticed at once. Data on the event channel is read and
/// dropped: that channel carries only the server's own messages.
constexpr size_t REQUEST_QUEUE_LIMIT = size_t{1} << 20;
/// Environment variable naming the IPv4 address to listen on (default 127.0.0.1).
constexpr const char* BIND_ADDRESS_VARIABLE = "ICDSERVER_BIND_ADDRESS";
constexpr const char* DEFAULT_BIND_ADDRESS = "127.0.0.1";

/// Non-zero once the session must end; the main loop ends after the pass that
/// sees it. Set it with requestStop so that the receive thread notices at once.
extern std::atomic<int> stopRequested;
/// 1 when the request connection ended, 2 when the event connection ended.
/// Once non-zero, every read, peek and send fails with -1.
extern std::atomic<int> linkClosed;

/// Listens on both ports (on ICDSERVER_BIND_ADDRESS, by default the loopback
/// address), accepts one connection on each, in either order, each within
/// waitMs of the previous one, and starts the receive thread. 0 on success,
/// -1 on any failure.
int openIdeLink(int requestPort, int eventPort, int waitMs);

/// Moves the oldest chunk of the channel's queue into text and returns its
/// length; 0 when the queue is empty or the channel is unknown; -1 once the
/// link has closed. text is empty unless a chunk was taken.
int readChunk(int channel, std::string& text);
/// As readChunk, but the chunk stays queued.
int peekChunk(int channel, std::string& text);
/// True when any chunk queued on the channel, not only the oldest, begins
/// with "halt" or "stop" (the abort check's question); false once the link
/// has closed.
bool haltOrStopQueued(int channel);
/// As readChunk, but waits (without using the processor) until a chunk
/// arrives; -1 when the link closes or a stop is requested meanwhile.
int waitChunk(int channel, std::string& text);

/// Sends text and its terminating zero byte on the channel, all of it, waiting
/// while the connection is full. Returns the number of bytes sent, or -1 when
/// the link is closed (before or during the send), the channel is unknown or
/// not connected, the connection fails, or the IDE takes no byte for
/// sendStallLimitMs (an IDE that stopped reading must not hold the server,
/// and a fatal error must still end it).
int sendText(int channel, const char* text);

/// How long sendText waits for a full connection to take a byte; tests shorten it.
extern int sendStallLimitMs;
constexpr int SEND_STALL_LIMIT_MS = 10000;

/// Sets stopRequested and wakes the receive thread and any waitChunk caller.
void requestStop();
/// Number of chunks the receive thread has queued on the channel since the
/// link opened (tests and diagnostics); on the event channel, the receives
/// whose data was dropped.
long chunksReceived(int channel);
/// Memory the channel's queue takes now, as REQUEST_QUEUE_LIMIT counts it
/// (tests and diagnostics).
size_t queuedBytes(int channel);

/// Requests the stop and waits until the receive thread has shut both
/// connections down and ended. For an orderly exit.
void finishIdeLink();
/// finishIdeLink, then closes every socket, empties both queues and clears
/// both flags, so that openIdeLink can run again (tests).
void resetIdeLink();

}  // namespace icdserver
