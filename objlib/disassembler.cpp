#include "objlib/disassembler.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "objlib/instruction_set.h"
#include "objlib/messages.h"

namespace m16 {

namespace {

using isa::encoding;
using isa::field;
using isa::field_value;
using isa::MAX_OPERANDS;
using isa::operand;
using isa::register_names;

// Appends the printf arguments of the row's operands N, N+1, ... to args and
// formats the text once they are all there.
template <size_t N, typename... Args>
void format_operands(const encoding& e, uint32_t word, char* buffer, size_t size, Args... args) {
  if constexpr (N == MAX_OPERANDS) {
    format_bounded(buffer, size, e.format, e.mnemonic, args...);
  } else {
    const field& fd = e.operands[N];
    switch (fd.kind) {
      case operand::none:
        format_bounded(buffer, size, e.format, e.mnemonic, args...);
        break;
      case operand::reg:
        format_operands<N + 1>(e, word, buffer, size, args..., register_names[field_value(fd, word)]);
        break;
      case operand::num:
        format_operands<N + 1>(e, word, buffer, size, args..., field_value(fd, word));
        break;
    }
  }
}

// Every mask covers bits 12-15 and most cover bits 8-15, so the high byte of
// a word leaves at most a handful of candidate rows. This index, built while
// compiling, lists them per high byte and saves a walk over the whole table.
constexpr size_t MAX_CANDIDATES = 8;

struct candidates {
  uint8_t count;
  uint8_t rows[MAX_CANDIDATES];
};

consteval std::array<candidates, 256> index_by_high_byte() {
  std::array<candidates, 256> index{};
  for (uint32_t high = 0; high < 256; ++high) {
    for (size_t row = 0; row < std::size(isa::encodings); ++row) {
      const uint32_t mask = isa::encodings[row].mask >> 8;
      if ((high & mask) == static_cast<uint32_t>(isa::encodings[row].value >> 8)) {
        candidates& c = index[high];
        if (c.count == MAX_CANDIDATES) throw "too many candidate rows for one high byte";
        c.rows[c.count++] = static_cast<uint8_t>(row);
      }
    }
  }
  return index;
}

constexpr std::array<candidates, 256> by_high_byte = index_by_high_byte();

const encoding* find_encoding(uint32_t word) {
  const candidates& c = by_high_byte[word >> 8];
  for (size_t i = 0; i < c.count; ++i) {
    const encoding& e = isa::encodings[c.rows[i]];
    if ((word & e.mask) == e.value) {
      return &e;
    }
  }
  return nullptr;
}

bool is_morvak16(const processor_class* cls) {
  return cls == &morvak16_class || (cls->name != nullptr && std::strcmp(cls->name, morvak16_class.name) == 0);
}

}  // namespace

int decode_instruction(uint32_t word, char* buffer, size_t size) {
  word &= 0xFFFF;
  if (const encoding* e = find_encoding(word)) {
    format_operands<0>(*e, word, buffer, size);
  }
  return 1;
}

std::string instruction_line(uint32_t word) {
  char text[64] = "";
  decode_instruction(word, text, sizeof text);
  std::string line;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c == '\t') {
      line += ' ';
    } else if (*c != '\r' && *c != '\n') {
      line += *c;
    }
  }
  return line;
}

int disassemble(const memory_image& image, uint32_t byte_address, const processor_class* cls, char* buffer,
                size_t size) {
  if (cls == nullptr || cls->find_instruction == nullptr) {
    format_bounded(buffer, size, "%s", "unsupported processor class");
    return 0;
  }
  // Only the morvak16 class has an instruction set; any other class reaching
  // here is a programming error, not bad input.
  M16_CHECK(is_morvak16(cls), "the class is morvak16");
  uint16_t word = 0;
  if (!cls->read_word(image, byte_address, &word)) {
    // No program word here: nothing to show, and the caller steps on by one
    // word just as it does over an undefined word.
    return 1;
  }
  return decode_instruction(word, buffer, size);
}

}  // namespace m16
