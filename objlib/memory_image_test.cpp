/*
 * Tests memory_image through memory_create: bytes that were never written, low-byte-first words,
 * words across a block boundary, block order, and cells allocated only on the first write.
 */
#include "objlib/memory_image.h"

#include <gtest/gtest.h>

#include <vector>

namespace m16 {
namespace {

TEST(MemoryImage, BytesAreAbsentUntilWritten) {
  auto image = memory_create();
  uint8_t value = 0xAA;
  EXPECT_FALSE(image->read_byte(0x10, &value));
  // Block 0x12 was never created, so find_block returns null.
  EXPECT_FALSE(image->read_byte(0x123456, &value));
  image->write_byte(0x11, 0x00);
  EXPECT_FALSE(image->read_byte(0x10, &value)) << "neighbour inside an existing block stays absent";
  ASSERT_TRUE(image->read_byte(0x11, &value));
  EXPECT_EQ(value, 0x00) << "writing 0 makes the byte present";
  // write_byte masks 0x1FF to 0xFF.
  image->write_byte(0x12, 0x1FF);
  ASSERT_TRUE(image->read_byte(0x12, &value));
  EXPECT_EQ(value, 0xFF);
}

TEST(MemoryImage, WordsAreLowByteFirstAndNeedBothBytes) {
  auto image = memory_create();
  // 0xCD goes to 0x200 and 0xAB to 0x201.
  image->write_word(0x200, 0xABCD);
  uint16_t word = 0;
  ASSERT_TRUE(image->read_word(0x200, &word));
  EXPECT_EQ(word, 0xABCD);
  uint8_t low = 0;
  ASSERT_TRUE(image->read_byte(0x200, &low));
  EXPECT_EQ(low, 0xCD);

  image->write_byte(0x300, 0x12);
  EXPECT_FALSE(image->read_word(0x300, &word)) << "only the first byte present";
}

TEST(MemoryImage, WordAcrossBlockBoundary) {
  auto image = memory_create();
  // 0xFFFF is the last cell of block 0 and 0x10000 is the first of block 1, so this word needs
  // both blocks.
  image->write_byte(0xFFFF, 0x34);
  uint16_t word = 0;
  EXPECT_FALSE(image->read_word(0xFFFF, &word)) << "block with base 1 does not exist";
  image->write_byte(0x10000, 0x12);
  ASSERT_TRUE(image->read_word(0xFFFF, &word));
  EXPECT_EQ(word, 0x1234);
}

TEST(MemoryImage, BlocksStayInAscendingBaseOrder) {
  auto image = memory_create();
  // The bases are written in the order 3, 1, 2; insertion keeps them ascending behind base 0.
  image->write_byte(0x30000, 1);
  image->write_byte(0x10000, 2);
  image->write_byte(0x20005, 3);
  EXPECT_EQ(image->block_bases(), (std::vector<uint32_t>{0, 1, 2, 3}));
}

TEST(MemoryImage, EmptyImageTakesNoCells) {
  auto image = memory_create();
  EXPECT_EQ(image->allocated_bytes(), 0u);
  image->write_byte(5, 5);
  // One allocated block is 0x10000 cells of 2 bytes, which is 131072 bytes.
  EXPECT_EQ(image->allocated_bytes(), 2u * memory_image::BLOCK_SIZE);
}

}  // namespace
}  // namespace m16
