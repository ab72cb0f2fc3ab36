// The converter against its plain model (conversion_model.h) on generated
// listings: keywords in every mix, code lines of every length around the
// 24-character rule, lines around and beyond 4094 characters, CR LF pairs
// that fall on piece and buffer edges, lone CRs, GBK lead bytes right before
// keywords, NUL bytes, and listings that end right after a ".code" line.
#include "converter/conversion_model.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>

#include "converter/listing_converter.h"

namespace tarnwick {
namespace {

using namespace std::string_view_literals;

constexpr std::string_view kPieces[] = {
    ".code"sv, "\t.code"sv, "fun."sv,    "func."sv,      "fun._"sv,     "func._"sv,   ".org"sv,    ".ORG"sv,
    ".ORG."sv, ";\t.line"sv, ";"sv,       "."sv,          "BANKSEL"sv,   "_0"sv,       "_DS_"sv,    "0x"sv,
    ".config"sv, "cinit"sv, "_sartup_"sv, "_startup_"sv,  ".radix"sv,    ".include"sv, ".INCLUDE"sv, "00"sv,
    "000100"sv, "  3001  "sv, "NOP"sv,   "%s%d"sv,       " "sv,         "\t"sv,       "\r"sv,      "\v"sv,
    "\x81"sv,  "\xD6"sv,     "\xB5\xD8"sv, "\xFE"sv,      "\x7F"sv,      "@"sv,        "\0"sv,      "x"sv,
};

class ListingMaker {
 public:
  explicit ListingMaker(uint32_t seed) : random_(seed) {}

  std::string listing() {
    std::string text;
    if (pick(10) != 0) text += "\t.include \"qz5r480.inc\"\r\n";
    const unsigned lines = pick(80);
    for (unsigned i = 0; i < lines; ++i) {
      text += line();
      // Mostly CR LF; some LF, some lone CRs before the end, some lines that
      // run on into the next one.
      switch (pick(12)) {
        case 0:
          text += "\n";
          break;
        case 1:
          text += "\r\r\n";
          break;
        case 2:
          break;
        case 3:
          text += "\r";
          break;
        default:
          text += "\r\n";
          break;
      }
    }
    if (pick(4) == 0) text += pick(2) ? "\t.code\r\n" : "\t.code";
    return text;
  }

 private:
  unsigned pick(unsigned range) { return static_cast<unsigned>(random_() % range); }

  std::string line() {
    switch (pick(8)) {
      case 0:
      case 1:
      case 2:
        return code_line();
      case 3: {
        // Around one or two whole pieces, so that a CR LF may straddle the cut.
        const size_t size = (pick(2) ? 4094 : 8188) - 4 + pick(8);
        std::string text = pick(2) ? "000200  3002  " : "";
        while (text.size() < size) text += kPieces[pick(std::size(kPieces))];
        text.resize(size);
        return text;
      }
      default: {
        std::string text;
        for (unsigned n = pick(7); n > 0; --n) text += kPieces[pick(std::size(kPieces))];
        return text;
      }
    }
  }

  std::string code_line() {
    static constexpr std::string_view kColumns[] = {"000100  3001  "sv, "00G345\t3001\t"sv, "00 1 2  3001  "sv,
                                                    "0001"sv,           "00"sv,             "000100      "sv};
    std::string text(kColumns[pick(std::size(kColumns))]);
    const unsigned size = pick(4) == 0 ? pick(60) : 20 + pick(10);  // many around 24
    for (unsigned i = 0; i < size; ++i) {
      const unsigned c = pick(40);
      text += c == 0 ? '\r' : c == 1 ? '.' : c == 2 ? '\xD6' : c == 3 ? ' ' : static_cast<char>('A' + c % 26);
    }
    return text;
  }

  std::mt19937 random_;
};

void expect_like_the_model(const std::string& listing) {
  const model::ModelResult expected = model::convert(listing);
  const StreamStatus expected_status = expected.format_error ? StreamStatus::format_error : StreamStatus::done;

  const TextConversion whole = convert_text(listing);
  EXPECT_EQ(whole.status, expected_status);
  EXPECT_EQ(whole.output, expected.output);

  // The smallest buffers, bytes arriving a few at a time, the summary through
  // a temporary file.
  MemorySource source(listing, 1 + listing.size() % 13);
  ListingReader reader(source, ListingReader::MIN_BUFFER);
  StringSink sink;
  StreamOptions small;
  small.write_buffer = 1;
  small.summary_memory = 40;
  EXPECT_EQ(convert_stream(reader, sink, small), expected_status);
  EXPECT_EQ(sink.bytes, expected.output);

  // Read ahead and written behind the conversion, through the smallest
  // buffers.
  MemorySource ahead_source(listing, 1 + listing.size() % 4001);
  ListingReader ahead_reader(ahead_source, ListingReader::MIN_BUFFER, true);
  StringSink behind_sink;
  StreamOptions behind;
  behind.write_buffer = 1;
  behind.write_behind = true;
  EXPECT_EQ(convert_stream(ahead_reader, behind_sink, behind), expected_status);
  EXPECT_EQ(behind_sink.bytes, expected.output);
}

TEST(ConvertLikeTheModel, GeneratedListings) {
  for (uint32_t seed = 1; seed <= 400; ++seed) {
    SCOPED_TRACE(seed);
    const std::string listing = ListingMaker(seed).listing();
    expect_like_the_model(listing);
    if (HasFailure()) break;  // one listing's report is enough to go on
  }
}

TEST(ConvertLikeTheModel, ReaderBufferEdges) {
  // Short lines up to just below a buffer's end, then a CR LF split by the
  // buffer edge, a code line across it, and a long line.
  const std::string head = "\t.include \"x.inc\"\r\n\tfunc._f\t.code\r\n";
  for (size_t shift = 0; shift < 24; ++shift) {
    std::string listing = head;
    const std::string filler = "000100  3001  NOP\r\n";
    while (listing.size() + filler.size() < ListingReader::MIN_BUFFER - shift) listing += filler;
    listing += std::string(ListingReader::MIN_BUFFER - shift - listing.size(), ';');
    listing += "\r\n000101  3001  ABCDEFGHIJKLMNOPQRSTUVWXYZ\r\n" + std::string(5000, 'x') + "\r\n";
    listing += "000102  3001  NOP";
    SCOPED_TRACE(shift);
    expect_like_the_model(listing);
  }
}

}  // namespace
}  // namespace tarnwick
