// Sparse byte-addressed memory that remembers which bytes were ever written.
// Holds the contents of one object-file section.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace m16 {

class memory_image {
 public:
  /// Cells per block: one block covers the addresses sharing their upper 16 bits.
  static constexpr uint32_t BLOCK_SIZE = 0x10000;
  /// A cell holds its byte in bits 0-7 and this mark when the byte is present.
  static constexpr uint16_t PRESENT = 0x8000;

  memory_image();

  /// Stores value & 0xFF at address and marks it present.
  void write_byte(uint32_t address, uint32_t value);
  /// True and the byte when address was written; false otherwise.
  bool read_byte(uint32_t address, uint8_t* value) const;
  /// Two bytes at byte_address (low) and byte_address + 1 (high); false unless
  /// both are present.
  bool read_word(uint32_t byte_address, uint16_t* word) const;
  /// Writes the low byte at byte_address and the high byte after it.
  void write_word(uint32_t byte_address, uint32_t word);

  /// Bases (address >> 16) of the blocks, in list order: 0 first, then ascending.
  std::vector<uint32_t> block_bases() const;
  /// Bytes taken by the cells of the blocks that hold data.
  size_t allocated_bytes() const;

 private:
  struct block {
    uint32_t base;
    // Cells are allocated when the block is first written: an image that never
    // receives a byte (an empty section) costs no 128 KiB.
    std::unique_ptr<uint16_t[]> memory;
  };
  const block* find_block(uint32_t base) const;
  block& block_for_write(uint32_t base);

  std::vector<block> blocks_;
};

/// A new image: one block with base 0, every byte absent.
std::unique_ptr<memory_image> memory_create();

}  // namespace m16
