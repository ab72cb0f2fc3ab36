/*
 * Checks ListingReader against a plain model of a text-mode stream with a 4095-byte line buffer.
 * pieces() drives a reader to the end and checks each piece's dot and CR flags against its own
 * text, while model() builds the expected pieces separately from the raw input.
 * expect_all_buffers() runs one input through large and minimum buffers, one-byte and odd-sized
 * reads, and read-ahead, so pieces get cut across refills. Sources that fail, or that are left
 * early, check that a failure sticks and that a gone reader stops reading.
 */
#include "converter/listing_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace tarnwick {
namespace {

// Pieces as "text" plus "\n" when a line end closed them.
std::vector<std::string> pieces(std::string_view input, size_t buffer, size_t chunk, bool read_ahead = false) {
  // chunk caps the bytes per read, so one line can arrive over many reads.
  MemorySource source(input, chunk);
  ListingReader reader(source, buffer, read_ahead);
  std::vector<std::string> out;
  ListingLine line;
  ListingReader::Status status;
  while ((status = reader.next(&line)) == ListingReader::Status::line) {
    // No piece may exceed MAX_PIECE (4094) characters, its line end counted as one.
    EXPECT_LE(line.length(), ListingReader::MAX_PIECE);
    // What the reader tells about the text must match the text.
    uint64_t dots = 0;
    // dot_mask covers only the first 64 bytes, so the expected bits are built for at most 64.
    for (size_t i = 0; i < std::min<size_t>(line.text.size(), 64); ++i) {
      dots |= static_cast<uint64_t>(line.text[i] == '.') << i;
    }
    EXPECT_EQ(line.dot_mask, dots);
    EXPECT_EQ(line.has_dot, line.text.find('.') != std::string_view::npos);
    EXPECT_EQ(line.has_cr, line.text.find('\r') != std::string_view::npos);
    out.push_back(std::string(line.text) + (line.has_end ? "\n" : ""));
  }
  // Ending on failed instead of end fails the test.
  EXPECT_EQ(status, ListingReader::Status::end);
  return out;
}

// What a text-mode stream and a 4095-byte line buffer give: CR LF becomes one
// LF first, then each piece ends after its LF or after 4094 characters.
std::vector<std::string> model(std::string_view input) {
  std::string text;
  for (size_t i = 0; i < input.size(); ++i) {
    // Only a CR directly before an LF is dropped; "a\r\r\n" gives "a\r\n", and a CR as the last
    // byte stays.
    if (input[i] == '\r' && i + 1 < input.size() && input[i + 1] == '\n') continue;
    text.push_back(input[i]);
  }
  std::vector<std::string> out;
  size_t at = 0;
  while (at < text.size()) {
    size_t n = 0;
    // n counts the LF too; for 5000 'x' and CR LF (5001 characters) this gives 4094, then 906 'x'
    // and LF.
    while (at + n < text.size() && n < ListingReader::MAX_PIECE) {
      if (text[at + n++] == '\n') break;
    }
    out.push_back(text.substr(at, n));
    at += n;
  }
  return out;
}

void expect_all_buffers(std::string_view input, const std::vector<std::string>& expected) {
  EXPECT_EQ(pieces(input, 1 << 20, SIZE_MAX), expected);
  // One byte per read with the smallest buffer forces a refill inside nearly every line.
  EXPECT_EQ(pieces(input, ListingReader::MIN_BUFFER, 1), expected) << "one byte per read";
  EXPECT_EQ(pieces(input, ListingReader::MIN_BUFFER, 4095), expected) << "reads of 4095 bytes";
  EXPECT_EQ(pieces(input, ListingReader::MIN_BUFFER, SIZE_MAX, true), expected) << "read ahead";
  EXPECT_EQ(pieces(input, ListingReader::MIN_BUFFER, 97, true), expected) << "read ahead, reads of 97 bytes";
}

TEST(ListingReader, LineEndsAndPieces) {
  const std::string x4093(4093, 'x'), x4094(4094, 'x');
  struct Case {
    const char* name;
    std::string input;
    std::vector<std::string> expected;
  };
  // Cases sit at the 4094 limit: 4094 characters fill a piece, so their LF becomes a piece of its
  // own.
  const Case cases[] = {
      {"empty", "", {}},
      {"last line without end", "a\nb", {"a\n", "b"}},
      {"CR LF is one end", "a\r\nb\r\n", {"a\n", "b\n"}},
      {"lone CR is a character", "a\rb\n", {"a\rb\n"}},
      {"CR before CR LF", "a\r\r\n", {"a\r\n"}},
      {"CR at the very end", "a\r", {"a\r"}},
      {"empty lines", "\n\r\n", {"\n", "\n"}},
      {"4093 and CR LF fit", x4093 + "\r\n", {x4093 + "\n"}},
      {"4094 and CR LF split", x4094 + "\r\nz", {x4094, "\n", "z"}},
      {"4093 and a lone CR", x4093 + "\ry\n", {x4093 + "\r", "y\n"}},
      {"4094 without end", x4094, {x4094}},
      {"4095 without end", x4094 + "y", {x4094, "y"}},
      {"5000 characters", std::string(5000, 'x') + "\r\n", {x4094, std::string(906, 'x') + "\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The model is checked against the hand-written pieces first, so that a fault in it is not
    // taken for one in the reader.
    EXPECT_EQ(model(c.input), c.expected) << "the model itself";
    expect_all_buffers(c.input, c.expected);
  }
}

TEST(ListingReader, ManyShortLines) {
  // More line ends than a buffer read ahead has room for (one per 16 bytes):
  // the rest are found by the reader itself.
  std::string input;
  for (int i = 0; i < 30000; ++i) {
    // For i = 3, "x\r" and CR LF give the piece "x\r\n" (the lone CR stays); for i = 6, "x\r" and
    // LF give "x\n"; most lines are empty.
    input += i % 7 == 0 ? "ab" : i % 3 == 0 ? "x\r" : "";
    input += i % 2 ? "\r\n" : "\n";
  }
  const std::vector<std::string> expected = model(input);
  // Every line is far below MAX_PIECE, so each line is exactly one piece.
  ASSERT_EQ(expected.size(), 30000u);
  expect_all_buffers(input, expected);
  EXPECT_EQ(pieces(input, size_t{1} << 16, SIZE_MAX, true), expected) << "read ahead, larger buffers";
}

TEST(ListingReader, MatchesTheModelAcrossBufferRefills) {
  std::mt19937 random(4);
  std::string input;
  while (input.size() < 200000) {
    // A third of the lines may reach 8999 characters, crossing the 4094 limit and buffer edges;
    // '.' and CR are each about 1 in 16.
    const size_t length = random() % 3 == 0 ? random() % 9000 : random() % 80;
    for (size_t i = 0; i < length; ++i) {
      const unsigned pick = random() % 16;
      input.push_back(pick == 0 ? '\r' : pick == 1 ? '.' : static_cast<char>('a' + i % 26));
    }
    input += random() % 2 ? "\r\n" : "\n";
  }
  expect_all_buffers(input, model(input));
}

// Gives `good` bytes of 'a', every tenth one `tenth` instead, then fails.
class FailingSource : public ByteSource {
 public:
  // Byte k of the output is tenth when k % 10 == 9, counted over all reads.
  explicit FailingSource(size_t good, char tenth = 'a') : good_(good), tenth_(tenth) {}
  std::ptrdiff_t read(char* buffer, size_t size) override {
    // Once good is used up, every read fails with -1; none reports the end.
    if (good_ == 0) return -1;
    const size_t n = std::min(size, good_);
    for (size_t i = 0; i < n; ++i) buffer[i] = (given_ + i) % 10 == 9 ? tenth_ : 'a';
    given_ += n;
    good_ -= n;
    return static_cast<std::ptrdiff_t>(n);
  }

 private:
  size_t good_;
  char tenth_;
  size_t given_ = 0;
};

TEST(ListingReader, ReportsFailures) {
  for (bool read_ahead : {false, true}) {
    SCOPED_TRACE(read_ahead ? "read ahead" : "read in place");
    // The very first read fails, so prime() must report it.
    FailingSource at_once(0);
    ListingReader first(at_once, ListingReader::MIN_BUFFER, read_ahead);
    EXPECT_FALSE(first.prime());

    FailingSource later(100000);
    ListingReader reader(later, ListingReader::MIN_BUFFER, read_ahead);
    EXPECT_TRUE(reader.prime());
    ListingLine line;
    ListingReader::Status status;
    size_t lines = 0;
    while ((status = reader.next(&line)) == ListingReader::Status::line) ++lines;
    EXPECT_EQ(status, ListingReader::Status::failed);
    // 100000 bytes without a line end give at most 24 whole pieces of 4094; the unfinished rest
    // must not come out.
    EXPECT_LT(lines, 100000 / ListingReader::MAX_PIECE + 1);
    EXPECT_EQ(reader.next(&line), ListingReader::Status::failed) << "and stays failed";

    // Short lines: those left in the buffer at the failure are not handed
    // out afterwards either.
    FailingSource lines_then_failure(100000, '\n');
    ListingReader line_reader(lines_then_failure, ListingReader::MIN_BUFFER, read_ahead);
    while ((status = line_reader.next(&line)) == ListingReader::Status::line) {
    }
    EXPECT_EQ(status, ListingReader::Status::failed);
    EXPECT_EQ(line_reader.next(&line), ListingReader::Status::failed);
  }
}

TEST(ListingReader, StopsReadingAheadWhenLeftEarly) {
  std::string input;
  // Each line is 19 raw bytes, 380000 in all.
  for (int i = 0; i < 20000; ++i) input += "000100  3001  NOP\r\n";
  MemorySource source(input, 1000);
  {
    ListingReader reader(source, ListingReader::MIN_BUFFER, true);
    ListingLine line;
    ASSERT_EQ(reader.next(&line), ListingReader::Status::line);
    EXPECT_EQ(line.text, "000100  3001  NOP");
  }
  // The reading thread has ended without reading everything (it only ever
  // reads a few buffers ahead); the rest is still there.
  std::string rest;
  char chunk[1000];
  // Whatever the reading thread did not take is read straight from the source.
  for (std::ptrdiff_t got; (got = source.read(chunk, sizeof chunk)) > 0;) rest.append(chunk, static_cast<size_t>(got));
  EXPECT_GT(rest.size(), input.size() / 2);
  // The unread bytes are exactly the input's tail, so the thread's reads took a leading run of the
  // input and nothing more.
  EXPECT_EQ(rest, input.substr(input.size() - rest.size()));
}

}  // namespace
}  // namespace tarnwick
