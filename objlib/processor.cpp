/*
 * Defines the morvak16 instruction list and class, and looks up rows of processor_table by name or
 * by COFF type. The class bundles the ROM width, the address shift, the instruction list and three
 * functions. find_instruction scans the list, and read_word and write_word pass straight through
 * to memory_image, so words are stored low byte first. The address helpers convert between word
 * and byte addresses with the class's shift; a null class means no conversion.
 */
#include "objlib/processor.h"

#include <cstring>

#include "objlib/messages.h"

namespace m16 {

namespace {

// Scans the list in order and returns the first row whose masked bits equal its opcode, or null
// when no row does.
const instruction* morvak16_find_instruction(const processor_class* cls, uint32_t word) {
  for (int i = 0; i < cls->instruction_count; ++i) {
    const instruction& row = cls->instructions[i];
    if ((word & row.mask) == row.opcode) {
      return &row;
    }
  }
  return nullptr;
}

bool morvak16_read_word(const memory_image& image, uint32_t byte_address, uint16_t* word) {
  return image.read_word(byte_address, word);
}

void morvak16_write_word(memory_image& image, uint32_t byte_address, uint32_t word) {
  image.write_word(byte_address, word);
}

// Only ASCII A-Z are folded, so "QZ" equals "qz". A shorter name fails where its NUL meets a
// letter of the other name.
bool names_equal_ignoring_case(const char* a, const char* b) {
  for (;; ++a, ++b) {
    unsigned char ca = static_cast<unsigned char>(*a);
    unsigned char cb = static_cast<unsigned char>(*b);
    if (ca >= 'A' && ca <= 'Z') ca = static_cast<unsigned char>(ca - 'A' + 'a');
    if (cb >= 'A' && cb <= 'Z') cb = static_cast<unsigned char>(cb - 'A' + 'a');
    if (ca != cb) return false;
    if (ca == '\0') return true;
  }
}

}  // namespace

// The morvak16 instruction list. Rows with mask and opcode 0 stand for
// mnemonics with several operand forms, which the disassembler decodes itself.
// The "st" row has opcode bits outside its mask, so it never matches a word.
const instruction morvak16_instructions[] = {
    {"add", 0x0000, 0x0000, 9, 0},     {"and", 0x0000, 0x0000, 10, 0},    {"call", 0xF000, 0xD000, 8, 0},
    {"clr", 0x0000, 0x0000, 11, 0},    {"cpl", 0x0000, 0x0000, 12, 0},    {"cplr", 0xFF00, 0x0400, 6, 0},
    {"cret", 0xFFFF, 0x0008, 41, 0},   {"cwdt", 0xFFFF, 0x0064, 41, 0},   {"dec", 0x0000, 0x0000, 13, 0},
    {"decjz", 0x0000, 0x0000, 14, 0},  {"decr", 0xFF00, 0x0600, 6, 0},    {"decrjz", 0xFF00, 0x0800, 6, 0},
    {"idle", 0xFFFF, 0x0063, 41, 0},   {"inc", 0x0000, 0x0000, 15, 0},    {"incjz", 0x0000, 0x0000, 16, 0},
    {"incr", 0xFF00, 0x0A00, 6, 0},    {"incrjz", 0xFF00, 0x0C00, 6, 0},  {"iret", 0xFFFF, 0x0009, 41, 0},
    {"jb", 0x0000, 0x0000, 17, 0},     {"jmp", 0xF000, 0xC000, 8, 0},     {"jnb", 0x0000, 0x0000, 18, 0},
    {"ld", 0xFFC0, 0xF700, 2, 0},      {"mov", 0x0000, 0x0000, 19, 0},    {"movz", 0xFF00, 0x0E00, 20, 0},
    {"nop", 0xFFFF, 0x0000, 41, 0},    {"nopz", 0xFFFF, 0xFFFF, 41, 0},   {"orl", 0x0000, 0x0000, 21, 0},
    {"rlc", 0x0000, 0x0000, 22, 0},    {"rlcr", 0xFF00, 0x1200, 6, 0},    {"rrc", 0x0000, 0x0000, 23, 0},
    {"rrcr", 0xFF00, 0x1000, 6, 0},    {"rret", 0xF800, 0xB000, 4, 0},    {"set", 0x0000, 0x0000, 24, 0},
    {"st", 0xFF00, 0xF740, 0, 0},      {"sub", 0x0000, 0x0000, 25, 0},    {"swapr", 0xFF00, 0x4000, 1, 0},
    {"swap", 0xFF00, 0x4100, 6, 0},    {"xor", 0x0000, 0x0000, 26, 0},    {"cmp", 0x0000, 0x0000, 27, 0},
    {"movb", 0xFF00, 0xE100, 28, 0},   {"movp", 0xFF00, 0xE000, 28, 0},
};

// Counted from the array itself: 41 rows.
const int morvak16_instruction_count = sizeof morvak16_instructions / sizeof morvak16_instructions[0];

// The fields are in struct order: name, ROM width 14, address shift 1 (word address 0x100 is byte
// address 0x200), then the list and its three functions.
const processor_class morvak16_class = {
    "morvak16",
    14,
    1,
    morvak16_instructions,
    morvak16_instruction_count,
    morvak16_find_instruction,
    morvak16_read_word,
    morvak16_write_word,
};

const processor_info* find_processor_by_name(const char* name) {
  if (name == nullptr) {
    return nullptr;
  }
  for (int r = 0; r < processor_table_size; ++r) {
    const processor_info& row = processor_table[r];
    // A row's names end at MAX_NAMES, at a null pointer or at an empty string, whichever comes
    // first. Rows are searched in table order, so the first match wins.
    for (int n = 0; n < MAX_NAMES && row.names[n] != nullptr && row.names[n][0] != '\0'; ++n) {
      if (names_equal_ignoring_case(row.names[n], name)) {
        return &row;
      }
    }
  }
  return nullptr;
}

const processor_info* find_processor_by_coff_type(uint32_t code) {
  for (int r = 0; r < processor_table_size; ++r) {
    // Rows may share a COFF type; a later row with the same code is never returned here.
    if (processor_table[r].coff_type == code) {
      return &processor_table[r];
    }
  }
  return nullptr;
}

const char* processor_name(const processor_info* row, int choice) {
  // A choice above MAX_NAMES - 1 aborts even for a null row, because this check runs first; a
  // negative choice only returns null.
  M16_CHECK(!(choice > MAX_NAMES - 1), "!(choice > MAX_NAMES - 1)");
  if (row == nullptr || choice < 0) {
    return nullptr;
  }
  return row->names[choice];
}

const processor_class* processor_class_of(const processor_info* row) {
  // No row falls back to the morvak16 class.
  return row != nullptr ? row->cls : &morvak16_class;
}

int class_rom_width(const processor_class* cls) {
  // A class whose ROM width is not positive aborts through check_failed.
  M16_CHECK(cls->rom_width > 0, "_class->rom_width > 0");
  return cls->rom_width;
}

uint32_t byte_address_shift(int shift, uint32_t word_address) { return word_address << shift; }

uint32_t byte_address(const processor_class* cls, uint32_t word_address) {
  return cls != nullptr ? byte_address_shift(cls->address_shift, word_address) : word_address;
}

int32_t word_address(const processor_class* cls, uint32_t byte_address) {
  const auto signed_address = static_cast<int32_t>(byte_address);
  // The cast to a signed type makes the shift keep the sign: with shift 1, 0x200 gives 0x100 and
  // 0xFFFFFFFE (-2) gives -1.
  return cls != nullptr ? signed_address >> cls->address_shift : signed_address;
}

}  // namespace m16
