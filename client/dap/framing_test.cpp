/*
 * The framer is tested by feeding streams in pieces of various sizes and collecting bodies and
 * error reports apart. The tests cover messages split or joined anywhere, bad headers followed by
 * a good message, and oversized bodies and headers dropped while the held bytes stay bounded.
 * Depth counting and base64 round trips are tested too.
 */
#include "client/dap/framing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/dap/base64.h"

namespace icddap {
namespace {

struct Outcome {
  std::vector<std::string> bodies;
  std::vector<std::string> errors;
};

// Feeds the stream in pieces of the given size (0: all at once).
Outcome feed(const std::string& stream, size_t piece, size_t maxBody = kMaxBodyBytes) {
  Framer framer(maxBody);
  Outcome out;
  size_t at = 0;
  do {
    // The last piece may be shorter than the others; with piece 0 the whole stream goes in one
    // append.
    const size_t n = piece == 0 ? stream.size() : std::min(piece, stream.size() - at);
    framer.append(stream.data() + at, n);
    at += n;
    // Every frame is drained after each append, as Framer::append requires.
    while (auto frame = framer.next()) {
      (frame->error.empty() ? out.bodies : out.errors).push_back(frame->error.empty() ? frame->body : frame->error);
    }
  } while (at < stream.size());
  return out;
}

TEST(Framing, MessagesSplitAnywhereOrJoinedComeOutWhole) {
  // The third message has an extra field and a lower-case name, so both the skipping of other
  // fields and the case-insensitive match are exercised; "é" is two bytes that Content-Length must
  // count.
  const std::string stream = frameMessage(R"({"seq":1})") + frameMessage(R"({"seq":2,"x":"é"})") +
                             "Content-Type: application/vscode-jsonrpc; charset=utf-8\r\ncontent-length: 2\r\n\r\n{}";
  for (size_t piece : {0, 1, 2, 3, 7, 16}) {
    const Outcome out = feed(stream, piece);
    EXPECT_EQ(out.bodies, (std::vector<std::string>{R"({"seq":1})", R"({"seq":2,"x":"é"})", "{}"})) << piece;
    EXPECT_TRUE(out.errors.empty()) << piece;
  }
}

TEST(Framing, BadHeadersAreReportedAndTheStreamGoesOn) {
  const struct {
    const char* header;
    const char* error;
  } cases[] = {
      {"Content-Length: x\r\n\r\n", "no number"},
      {"Content-Length: -3\r\n\r\n", "no number"},
      {"Content-Length: 99999999999999\r\n\r\n", "no number"},
      {"Content-Type: a\r\n\r\n", "without Content-Length"},
      {"garbage\r\n\r\n", "without ':'"},
  };
  for (const auto& c : cases) {
    const Outcome out = feed(std::string(c.header) + frameMessage("{}"), 1);
    ASSERT_EQ(out.errors.size(), 1u) << c.header;
    EXPECT_NE(out.errors[0].find(c.error), std::string::npos) << out.errors[0];
    EXPECT_EQ(out.bodies, std::vector<std::string>{"{}"}) << c.header;
  }
}

TEST(Framing, OversizedBodiesAndHeadersAreDroppedWithoutBeingHeld) {
  const std::string big(5000, 'x');
  Framer framer(1000);
  const std::string stream = frameMessage(big) + frameMessage("{}");
  std::vector<std::string> bodies, errors;
  for (size_t at = 0; at < stream.size(); at += 100) {
    framer.append(stream.data() + at, std::min<size_t>(100, stream.size() - at));
    while (auto f = framer.next()) {
      (f->error.empty() ? bodies : errors).push_back(f->error.empty() ? f->body : f->error);
    }
    // The held bytes stay within the 1000-byte body limit plus one 100-byte receive and a header,
    // even while the 5000-byte body passes.
    EXPECT_LE(framer.buffered(), 1000u + 200u);
  }
  EXPECT_EQ(errors.size(), 1u);
  EXPECT_EQ(bodies, std::vector<std::string>{"{}"});

  // 3000 bytes with no line end exceed kMaxHeaderBytes; the framer reports once, drops the line
  // through its CR LF and then finds the next message.
  const Outcome header = feed(std::string(3000, 'h') + "\r\n" + frameMessage("{}"), 64);
  EXPECT_FALSE(header.errors.empty());
  EXPECT_EQ(header.bodies, std::vector<std::string>{"{}"});
}

TEST(Framing, NestingIsMeasuredOutsideStrings) {
  EXPECT_TRUE(nestingWithin(R"({"a":[{"b":[1]}]})", 4));
  EXPECT_FALSE(nestingWithin(R"({"a":[{"b":[1]}]})", 3));
  // The escaped quote must not end the string, so the brackets after it still count as string
  // text.
  EXPECT_TRUE(nestingWithin(R"({"a":"[[[[\"[[[["})", 1));
  EXPECT_FALSE(nestingWithin(std::string(100, '['), kMaxJsonDepth));
  // Exactly 64 levels is within the limit; the 100 above is not.
  EXPECT_TRUE(nestingWithin(std::string(64, '[') + std::string(64, ']'), kMaxJsonDepth));
}

TEST(Base64, RoundTripsAndRefusesOtherText) {
  for (const std::string& bytes : {std::string(""), std::string("a"), std::string("ab"), std::string("abc"),
                                  std::string("\x00\xff\x10\x80", 4)}) {
    std::string back;
    ASSERT_TRUE(base64Decode(base64Encode(bytes), back));
    EXPECT_EQ(back, bytes);
  }
  EXPECT_EQ(base64Encode("\x01\x02\x03\x04"), "AQIDBA==");
  std::string out;
  EXPECT_FALSE(base64Decode("AQ*D", out));
  // Data after '=' padding is refused.
  EXPECT_FALSE(base64Decode("AQ==AQ==", out));
}

}  // namespace
}  // namespace icddap
