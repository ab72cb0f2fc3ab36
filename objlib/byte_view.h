// A read-only window on bytes in which every read is checked against the
// window's end. All binary parsing of object files goes through it: a caller
// first asks for a window (sub), which fails when the range does not lie inside
// the bytes, and then reads fixed fields inside that window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>

namespace m16 {

class byte_view {
 public:
  byte_view() = default;
  byte_view(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }

  /// True when [offset, offset + length) lies inside the window. Safe for any
  /// 64-bit inputs: nothing is added that could wrap.
  bool contains(uint64_t offset, uint64_t length) const { return offset <= size_ && length <= size_ - offset; }

  /// The window [offset, offset + length), or none when it does not lie inside.
  std::optional<byte_view> sub(uint64_t offset, uint64_t length) const {
    if (!contains(offset, length)) {
      return std::nullopt;
    }
    return byte_view(data_ + offset, static_cast<size_t>(length));
  }

  /// Little-endian fields at offset inside the window. A field outside the
  /// window is a programming error (the caller skipped its sub() check) and
  /// stops the process instead of reading past the buffer.
  uint8_t u8(size_t offset) const { return at(offset, 1)[0]; }
  uint16_t u16(size_t offset) const {
    const uint8_t* p = at(offset, 2);
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
  }
  uint32_t u32(size_t offset) const {
    const uint8_t* p = at(offset, 4);
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
  }
  int16_t s16(size_t offset) const { return static_cast<int16_t>(u16(offset)); }
  int32_t s32(size_t offset) const { return static_cast<int32_t>(u32(offset)); }

 private:
  const uint8_t* at(size_t offset, size_t width) const {
    if (!contains(offset, width)) {
      std::abort();
    }
    return data_ + offset;
  }

  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace m16
