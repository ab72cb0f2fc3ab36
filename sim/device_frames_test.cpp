/*
 * Checks the frame layout that buildFrame produces and the FrameReader that parses frames back. A
 * frame is the lead byte 0x68, the code, a length byte, the data, an 8-bit sum of every byte
 * before it, that sum's complement and the end byte 0x16. For the probe answer, 0x68 + 0x24 + 0x00
 * gives 0x8C, whose complement is 0x73.
 */
#include "sim/device_frames.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace icdsim {
namespace {

TEST(BuildFrame, LeadCodeLengthDataChecksumComplementEnd) {
  EXPECT_EQ(probeAnswer(), (Bytes{0x68, 0x24, 0x00, 0x8C, 0x73, 0x16}));
  EXPECT_EQ(buildFrame(0x39, {0xFF}), (Bytes{0x68, 0x39, 0x01, 0xFF, 0xA1, 0x5E, 0x16}));
  const Bytes full = buildFrame(0x3A, Bytes(255, 0xFF));
  ASSERT_EQ(full.size(), 261u);
  EXPECT_EQ(full[2], 0xFF);
  // Index 258 is 3 + 255, the checksum after the header and 255 data bytes. The sum is taken
  // modulo 256 and includes the length byte.
  EXPECT_EQ(full[258], static_cast<uint8_t>(0x68 + 0x3A + 0xFF + 255 * 0xFF));
  EXPECT_THROW(buildFrame(0x3A, Bytes(256)), std::length_error);
}

FrameReader::Result feedAll(FrameReader& reader, const Bytes& bytes) {
  FrameReader::Result last = FrameReader::Result::NeedMore;
  for (uint8_t b : bytes) {
    last = reader.feed(b);
  }
  return last;
}

TEST(FrameReader, ReadsGoodFramesAndFlagsBadOnesAndStrayBytes) {
  FrameReader reader;
  EXPECT_EQ(reader.feed(0xDB), FrameReader::Result::Stray);
  EXPECT_EQ(feedAll(reader, buildFrame(0x35, {0x00, 0x01, 0x80})), FrameReader::Result::Frame);
  EXPECT_EQ(reader.code(), 0x35);
  EXPECT_EQ(reader.data(), (Bytes{0x00, 0x01, 0x80}));
  EXPECT_EQ(feedAll(reader, buildFrame(0x6C)), FrameReader::Result::Frame);
  EXPECT_TRUE(reader.data().empty());

  const Bytes good = buildFrame(0x6C);
  for (size_t at : {3u, 4u, 5u}) {
    Bytes bad = good;
    ++bad[at];
    EXPECT_EQ(feedAll(reader, bad), FrameReader::Result::Bad) << at;
  }
  // Half a frame leaves the reader waiting. reset() drops it so that the good frame that follows
  // is read whole.
  EXPECT_EQ(feedAll(reader, {0x68, 0x6C}), FrameReader::Result::NeedMore);
  reader.reset();
  EXPECT_EQ(feedAll(reader, good), FrameReader::Result::Frame);
}

}  // namespace
}  // namespace icdsim
