#include "client/value.h"

#include <cmath>
#include <cstring>

namespace icdclient {

int64_t decodeInteger(const uint8_t* bytes, size_t size, bool isSigned, bool littleEndian) {
  if (size == 0) return 0;
  // Sizes over 8 are cut to 8, which reads only the first 8 bytes in either byte order.
  if (size > 8) size = 8;
  uint64_t v = 0;
  for (size_t i = 0; i < size; ++i) {
    // The most significant byte is taken first: little-endian {0x34, 0x12} gives 0x1234.
    const uint8_t b = littleEndian ? bytes[size - 1 - i] : bytes[i];
    v = v << 8 | b;
  }
  // Sign extension: for size 2 and 0xFFFE, bit 15 is set, so ones are ORed in above it and the
  // result is -2.
  if (isSigned && size < 8 && (v >> (8 * size - 1) & 1) != 0) v |= ~uint64_t{0} << (8 * size);
  return static_cast<int64_t>(v);
}

std::vector<uint8_t> encodeInteger(int64_t v, size_t size, bool littleEndian) {
  std::vector<uint8_t> bytes(size);
  const auto u = static_cast<uint64_t>(v);
  for (size_t i = 0; i < size; ++i) {
    // Bytes past the eighth repeat the sign, so -1 in 10 bytes is ten 0xFF bytes; size 0 yields an
    // empty vector.
    const uint8_t b = i < 8 ? static_cast<uint8_t>(u >> (8 * i)) : (v < 0 ? 0xFF : 0);
    bytes[littleEndian ? i : size - 1 - i] = b;
  }
  return bytes;
}

std::optional<double> decodeFloat(const uint8_t* bytes, size_t size, bool littleEndian) {
  if (size == 8) {
    const auto bits = static_cast<uint64_t>(decodeInteger(bytes, 8, false, littleEndian));
    double d = 0;
    std::memcpy(&d, &bits, sizeof d);
    return d;
  }
  if (size != 4 && size != 3) return std::nullopt;
  auto bits = static_cast<uint32_t>(decodeInteger(bytes, size, false, littleEndian));
  // A 3-byte float is the top 24 bits of a single, so shifting left by 8 restores it with a zero
  // lowest mantissa byte.
  if (size == 3) bits <<= 8;
  float f = 0;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

Value integerValue(const Type* type, int64_t v, bool littleEndian) {
  Value value;
  value.type = type;
  value.littleEndian = littleEndian;
  // Only type->size low bytes are kept, so an out-of-range v wraps: 300 in a 1-byte type stores
  // 0x2C.
  value.bytes = encodeInteger(v, type->size, littleEndian);
  value.fetched = true;
  return value;
}

Value floatValue(const Type* type, double v, bool littleEndian) {
  Value value;
  value.type = type;
  value.littleEndian = littleEndian;
  value.fetched = true;
  if (type->size == 8) {
    uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    value.bytes = encodeInteger(static_cast<int64_t>(bits), 8, littleEndian);
  } else if (type->size == 4 || type->size == 3) {
    const auto f = static_cast<float>(v);
    uint32_t bits = 0;
    std::memcpy(&bits, &f, sizeof bits);
    // A carry out of the mantissa moves into the exponent, which is the next larger float
    // magnitude.
    if (type->size == 3) bits = (bits + 0x80) >> 8;  // round to the nearest of 16 mantissa bits
    value.bytes = encodeInteger(bits, type->size, littleEndian);
  } else {
    throw EvalError("a " + std::to_string(type->size) + "-byte " + typeName(type) + " cannot be written");
  }
  return value;
}

std::optional<int64_t> Value::toInteger() const {
  // Gives none unless the value was read and holds at least type->size bytes.
  if (type == nullptr || !fetched || bytes.size() < type->size) return std::nullopt;
  switch (type->kind) {
    case TypeKind::Integer:
    case TypeKind::Enum:
    case TypeKind::Pointer:
      return decodeInteger(bytes.data(), type->size, type->isSigned, littleEndian);
    case TypeKind::Float: {
      const std::optional<double> d = toDouble();
      // NaN, infinities and magnitudes past about 9.2e18 (near the int64 limit) give none instead
      // of a conversion that C++ leaves undefined.
      if (!d || !std::isfinite(*d) || std::fabs(*d) > 9.2e18) return std::nullopt;
      // The cast truncates toward zero: -2.7 gives -2.
      return static_cast<int64_t>(*d);
    }
    default:
      return std::nullopt;
  }
}

std::optional<double> Value::toDouble() const {
  if (type == nullptr || !fetched || bytes.size() < type->size) return std::nullopt;
  if (type->kind == TypeKind::Float) return decodeFloat(bytes.data(), type->size, littleEndian);
  // Non-floats go through toInteger, so structs, arrays and functions give none here too, and
  // isTrue rejects them.
  const std::optional<int64_t> i = toInteger();
  if (!i) return std::nullopt;
  return static_cast<double>(*i);
}

bool Value::isTrue() const {
  const std::optional<double> d = toDouble();
  if (!d) throw EvalError("a value of type " + typeName(type) + " is no condition");
  return *d != 0;
}

namespace {

// A part of a value that has been read: bytes from offset on; an lvalue where
// the whole is one in data memory.
Value part(const Value& whole, const Type* type, uint32_t offset) {
  Value v;
  v.type = type;
  v.littleEndian = whole.littleEndian;
  v.fetched = true;
  // Callers check the range first; the copy is bytes offset up to offset + type->size.
  v.bytes.assign(whole.bytes.begin() + offset, whole.bytes.begin() + offset + type->size);
  if (whole.where == Value::Where::Memory) {
    v.where = Value::Where::Memory;
    v.address = whole.address + offset;
  }
  return v;
}

}  // namespace

Value memberValue(const Value& aggregate, const Member& member) {
  // A bit field reads only the bytes its bits span: bitOffset 6 and width 4 cover bits 6 to 9, so
  // (6 + 4 + 7) / 8 = 2 bytes.
  const uint32_t size = member.bitWidth != 0 ? (member.bitOffset + member.bitWidth + 7) / 8 : member.type->size;
  if (uint64_t{member.offset} + size > aggregate.bytes.size()) {
    throw EvalError("member \"" + member.name + "\" lies outside its " + typeName(aggregate.type));
  }
  if (member.bitWidth == 0) return part(aggregate, member.type, member.offset);
  const auto raw = static_cast<uint64_t>(
      decodeInteger(aggregate.bytes.data() + member.offset, size, false, aggregate.littleEndian));
  // The field is shifted down and masked to its width; a signed field is then extended from its
  // top bit, so width 3 holding 0b101 becomes -3.
  uint64_t field = raw >> member.bitOffset & ((uint64_t{1} << member.bitWidth) - 1);
  if (member.type->isSigned && (field >> (member.bitWidth - 1) & 1) != 0) field |= ~uint64_t{0} << member.bitWidth;
  Value v = integerValue(member.type, static_cast<int64_t>(field), aggregate.littleEndian);
  if (aggregate.where == Value::Where::Memory) {
    v.where = Value::Where::Memory;
    // address is the first byte read, and bitOffset and bitWidth locate the field within the bytes
    // there.
    v.address = aggregate.address + member.offset;
    v.bitOffset = member.bitOffset;
    v.bitWidth = member.bitWidth;
  }
  return v;
}

Value elementValue(const Value& array, uint32_t index) {
  const Type* element = array.type->target;
  // Both the declared count and the bytes actually held are checked, so a short bytes vector is
  // never read past.
  if (index >= array.type->count || uint64_t{index + 1} * element->size > array.bytes.size()) {
    throw EvalError("index " + std::to_string(index) + " is outside " + typeName(array.type));
  }
  return part(array, element, index * element->size);
}

std::vector<std::pair<std::string, Value>> children(const Value& value, size_t limit) {
  std::vector<std::pair<std::string, Value>> parts;
  if (value.type == nullptr || !value.fetched) return parts;
  if (value.type->kind == TypeKind::Struct || value.type->kind == TypeKind::Union) {
    for (const Member& m : value.type->members) {
      // limit counts only members kept; a member that throws is skipped and does not count toward
      // it.
      if (parts.size() == limit) break;
      try {
        parts.emplace_back(m.name, memberValue(value, m));
      } catch (const EvalError&) {
        // A member the object places outside its struct is left out.
      }
    }
  } else if (value.type->kind == TypeKind::Array) {
    for (uint32_t i = 0; i < value.type->count && parts.size() < limit; ++i) {
      parts.emplace_back("[" + std::to_string(i) + "]", elementValue(value, i));
    }
  }
  return parts;
}

}  // namespace icdclient
