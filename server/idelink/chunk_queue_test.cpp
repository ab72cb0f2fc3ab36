/*
 * Checks the queue alone: order and peeking, the prefix search over all chunks, the byte count,
 * and hand-over between two threads, including a waiter that wakeWaiters releases without data.
 */
#include "server/idelink/chunk_queue.h"

#include <gtest/gtest.h>

#include <thread>

namespace icdserver {
namespace {

TEST(ChunkQueue, KeepsOrderAndPeekLeavesTheOldest) {
  ChunkQueue queue;
  std::string text = "stale";
  EXPECT_FALSE(queue.read(text));
  EXPECT_EQ(text, "");
  queue.append("first");
  queue.append("second");
  EXPECT_TRUE(queue.peek(text));
  EXPECT_EQ(text, "first");
  EXPECT_TRUE(queue.peek(text));
  EXPECT_EQ(text, "first");
  EXPECT_TRUE(queue.read(text));
  EXPECT_EQ(text, "first");
  EXPECT_TRUE(queue.read(text));
  EXPECT_EQ(text, "second");
  EXPECT_FALSE(queue.peek(text));
  EXPECT_EQ(text, "");
}

TEST(ChunkQueue, FindsAPrefixInAnyChunk) {
  ChunkQueue queue;
  EXPECT_FALSE(queue.anyBeginsWith({"halt", "stop"}));
  queue.append("ram\n");
  queue.append("hal");  // shorter than the prefix
  EXPECT_FALSE(queue.anyBeginsWith({"halt", "stop"}));
  queue.append("stopx\n");
  EXPECT_TRUE(queue.anyBeginsWith({"halt", "stop"}));
  EXPECT_FALSE(queue.anyBeginsWith({"halt"}));
  EXPECT_EQ(queue.size(), 3u);
}

TEST(ChunkQueue, CountsTheMemoryOfItsChunks) {
  ChunkQueue queue;
  constexpr size_t OVERHEAD = ChunkQueue::CHUNK_OVERHEAD;
  queue.append("abc");
  queue.append("");  // an empty chunk costs memory too
  // "abc" costs 3 + 64 and the empty chunk 0 + 64, so 131; peek changes nothing, and each read
  // takes its own chunk's cost off.
  EXPECT_EQ(queue.bytes(), 3 + 2 * OVERHEAD);
  std::string text;
  EXPECT_TRUE(queue.peek(text));
  EXPECT_EQ(queue.bytes(), 3 + 2 * OVERHEAD);
  EXPECT_TRUE(queue.read(text));
  EXPECT_EQ(queue.bytes(), OVERHEAD);
  EXPECT_TRUE(queue.waitRead(text, [] { return false; }));
  EXPECT_EQ(queue.bytes(), 0u);
  queue.append("xy");
  queue.clear();
  EXPECT_EQ(queue.bytes(), 0u);
}

TEST(ChunkQueue, LosesNothingBetweenTwoThreads) {
  ChunkQueue queue;
  constexpr int COUNT = 20000;
  std::thread writer([&] {
    for (int i = 0; i < COUNT; ++i) {
      queue.append(std::to_string(i));
    }
  });
  std::string text;
  for (int i = 0; i < COUNT; ++i) {
    // The give-up condition never holds, so each call returns only after the writer has appended;
    // the texts must come back as 0, 1, 2 and so on, in order.
    ASSERT_TRUE(queue.waitRead(text, [] { return false; }));
    ASSERT_EQ(text, std::to_string(i));
  }
  writer.join();
  EXPECT_EQ(queue.size(), 0u);
}

TEST(ChunkQueue, WaitGivesUpWhenWoken) {
  ChunkQueue queue;
  std::atomic<bool> giveUp{false};
  // giveUp may be set before or after the main thread starts waiting; either way the predicate
  // sees it, because wakeWaiters takes the lock before it notifies.
  std::thread stopper([&] {
    giveUp = true;
    queue.wakeWaiters();
  });
  std::string text;
  EXPECT_FALSE(queue.waitRead(text, [&] { return giveUp.load(); }));
  stopper.join();
}

}  // namespace
}  // namespace icdserver
