/*
 * Stores one section's bytes sparsely: an address splits into a block base (its upper 16 bits) and
 * a cell index (its lower 16 bits). A block's cells are allocated on its first write. Writes go
 * through block_for_write, which finds or inserts the block. Reads go through find_block, which
 * never creates one, and a cell counts as absent unless its PRESENT bit is set. A word is two byte
 * accesses, low byte first.
 */
#include "objlib/memory_image.h"

#include <algorithm>

namespace m16 {

// The base-0 block exists from the start but has no cells, so allocated_bytes is 0 until the first
// write.
memory_image::memory_image() { blocks_.push_back(block{0, nullptr}); }

std::unique_ptr<memory_image> memory_create() { return std::make_unique<memory_image>(); }

const memory_image::block* memory_image::find_block(uint32_t base) const {
  // Programs of this family fit the first block, so the scan normally ends at once.
  for (const block& b : blocks_) {
    if (b.base == base) {
      return &b;
    }
  }
  return nullptr;
}

// Example: with blocks 0, 1 and 3, base 2 is inserted before 3. Base 0 is always found by the
// first search, so the insertion search may start behind it.
memory_image::block& memory_image::block_for_write(uint32_t base) {
  auto it = std::find_if(blocks_.begin(), blocks_.end(), [base](const block& b) { return b.base == base; });
  if (it == blocks_.end()) {
    // Insert behind the last block whose base is not greater; the base-0 block
    // always stays first.
    auto after = std::find_if(blocks_.begin() + 1, blocks_.end(), [base](const block& b) { return b.base > base; });
    it = blocks_.insert(after, block{base, nullptr});
  }
  if (!it->memory) {
    it->memory = std::make_unique<uint16_t[]>(BLOCK_SIZE);  // value-initialised: all absent
  }
  return *it;
}

void memory_image::write_byte(uint32_t address, uint32_t value) {
  block& b = block_for_write(address >> 16);
  // Address 0x12345 lands in block 1, cell 0x2345, and is stored as 0x8000 | byte.
  b.memory[address & 0xFFFF] = static_cast<uint16_t>(PRESENT | (value & 0xFF));
}

bool memory_image::read_byte(uint32_t address, uint8_t* value) const {
  const block* b = find_block(address >> 16);
  if (b == nullptr || !b->memory) {
    return false;
  }
  const uint16_t cell = b->memory[address & 0xFFFF];
  if ((cell & PRESENT) == 0) {
    return false;
  }
  *value = static_cast<uint8_t>(cell & 0xFF);
  return true;
}

bool memory_image::read_word(uint32_t byte_address, uint16_t* word) const {
  uint8_t low = 0;
  uint8_t high = 0;
  // The high byte is read only when the low byte is present; *word is left unchanged when the
  // result is false.
  if (!read_byte(byte_address, &low) || !read_byte(byte_address + 1, &high)) {
    return false;
  }
  *word = static_cast<uint16_t>(low | (high << 8));
  return true;
}

void memory_image::write_word(uint32_t byte_address, uint32_t word) {
  write_byte(byte_address, word & 0xFF);
  write_byte(byte_address + 1, (word >> 8) & 0xFF);
}

std::vector<uint32_t> memory_image::block_bases() const {
  std::vector<uint32_t> bases;
  for (const block& b : blocks_) {
    bases.push_back(b.base);
  }
  return bases;
}

size_t memory_image::allocated_bytes() const {
  size_t bytes = 0;
  for (const block& b : blocks_) {
    if (b.memory) {
      // Each allocated block costs 0x10000 cells of 2 bytes, which is 131072 bytes.
      bytes += BLOCK_SIZE * sizeof(uint16_t);
    }
  }
  return bytes;
}

}  // namespace m16
