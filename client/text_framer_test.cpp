/*
 * Exercises TextFramer through append and next. Texts must split at zero bytes even when a receive
 * ends in the middle of one, and an over-long text must be dropped and reported while the bytes
 * held stay bounded and the text after it arrives whole.
 */
#include "client/text_framer.h"

#include <gtest/gtest.h>

namespace icdclient {
namespace {

std::string withZero(const std::string& text) { return text + std::string(1, '\0'); }

TEST(TextFramer, SplitsAtZeroBytesAcrossReceives) {
  TextFramer framer;
  // The stream ends with "run$cl" and no zero byte, so that partial text stays held until a later
  // append of "ient\n" and its zero completes it.
  const std::string stream = withZero("ok\n") + withZero("") + withZero("RAM$\n") + "run$cl";
  // Only "ok\n" arrives first, without its zero byte, so next() has nothing yet.
  framer.append(stream.data(), 3);
  EXPECT_FALSE(framer.next());
  framer.append(stream.data() + 3, stream.size() - 3);
  EXPECT_EQ(framer.next()->text, "ok\n");
  EXPECT_EQ(framer.next()->text, "");
  EXPECT_TRUE(framer.hasText());
  EXPECT_EQ(framer.next()->text, "RAM$\n");
  EXPECT_FALSE(framer.hasText());
  EXPECT_FALSE(framer.next());
  framer.append("ient\n\0", 6);
  EXPECT_EQ(framer.next()->text, "run$client\n");
}

TEST(TextFramer, DropsAnOversizedTextAndKeepsItsMemoryBounded) {
  // With a limit of 16, each 10-byte chunk lacks a zero, and next() is drained after every append,
  // so the bound of limit plus one receive is 16 + 10 = 26 bytes.
  TextFramer framer(16);
  const std::string chunk(10, 'x');
  for (int i = 0; i < 1000; ++i) {
    framer.append(chunk.data(), chunk.size());
    EXPECT_FALSE(framer.next());
    EXPECT_LE(framer.buffered(), 16u + chunk.size());
  }
  const std::string rest = withZero("tail") + withZero("ok\n");
  framer.append(rest.data(), rest.size());
  const auto dropped = framer.next();
  ASSERT_TRUE(dropped);
  EXPECT_TRUE(dropped->oversized);
  EXPECT_EQ(framer.next()->text, "ok\n") << "the text after the long one is whole";

  // Seventeen y's exceed the 16-byte limit by one and arrive with their zero in one append, so the
  // limit must hold even when the text is already complete.
  const std::string whole = withZero(std::string(17, 'y')) + withZero("ng\n");
  framer.append(whole.data(), whole.size());
  EXPECT_TRUE(framer.next()->oversized) << "a long text that arrives whole is dropped too";
  EXPECT_EQ(framer.next()->text, "ng\n");
}

}  // namespace
}  // namespace icdclient
