// The chips of the morvak16 family (processor table) and the family's
// architecture (processor class).
#pragma once

#include <cstdint>

#include "objlib/memory_image.h"

namespace m16 {

/// Names per processor row: the chip's name, then two alternatives.
constexpr int MAX_NAMES = 3;

/// One row of an instruction list: a word w is this instruction when
/// (w & mask) == opcode. Operand classes name the operand form (see the
/// disassembler); `reserved` is 0 in every row.
struct instruction {
  const char* mnemonic;
  uint16_t mask;
  uint16_t opcode;
  int operand_class;
  int reserved;
};

struct processor_class;

using find_instruction_fn = const instruction* (*)(const processor_class* cls, uint32_t word);
using read_word_fn = bool (*)(const memory_image& image, uint32_t byte_address, uint16_t* word);
using write_word_fn = void (*)(memory_image& image, uint32_t byte_address, uint32_t word);

struct processor_class {
  const char* name;
  /// ROM width in bits that an object file's optional header must state.
  int rom_width;
  /// A byte address is the word address shifted left by this amount.
  int address_shift;
  const instruction* instructions;
  int instruction_count;
  /// Null for a class without an instruction set.
  find_instruction_fn find_instruction;
  read_word_fn read_word;
  write_word_fn write_word;
};

struct processor_info {
  const processor_class* cls;
  const char* defined_as;  ///< preprocessor symbol, as a rule "__" + name
  const char* names[MAX_NAMES];  ///< an empty name ends the list
  uint32_t coff_type;  ///< 16-bit COFF processor type code; rows may share one
  int page_count;
  int bank_count;
  int flag1;
  int flag2;
  uint32_t max_user_address;
  uint32_t program_memory_size;
  uint32_t id_address;
  uint32_t config_address;
  uint32_t config2_address;
  const char* linker_script;
  int flag3;
};

/// The morvak16 class, the only one with an instruction set.
extern const processor_class morvak16_class;
/// Its instruction list (41 rows), searched in order by find_instruction.
extern const instruction morvak16_instructions[];
extern const int morvak16_instruction_count;

/// The processor table, in its fixed order.
extern const processor_info processor_table[];
extern const int processor_table_size;

/// First row with this name among its names (ASCII letter case ignored), or null.
const processor_info* find_processor_by_name(const char* name);
/// First row with this COFF type, or null.
const processor_info* find_processor_by_coff_type(uint32_t code);
/// Name number `choice` (0..MAX_NAMES-1) of the row; null for no row.
const char* processor_name(const processor_info* row, int choice);
/// The row's class; the morvak16 class for no row.
const processor_class* processor_class_of(const processor_info* row);
int class_rom_width(const processor_class* cls);
/// Word address to byte address; unchanged with no class.
uint32_t byte_address(const processor_class* cls, uint32_t word_address);
/// The same with the shift given directly.
uint32_t byte_address_shift(int shift, uint32_t word_address);
/// Byte address to word address as a signed number (the sign stays); unchanged
/// with no class.
int32_t word_address(const processor_class* cls, uint32_t byte_address);

}  // namespace m16
