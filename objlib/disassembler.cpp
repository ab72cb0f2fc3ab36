#include "objlib/disassembler.h"

#include "objlib/messages.h"

namespace m16 {

int decode_instruction(uint32_t /*word*/, char* /*buffer*/, size_t /*size*/) {
  return 1;  // placeholder until the decoder lands
}

int disassemble(const memory_image& image, uint32_t byte_address, const processor_class* cls, char* buffer,
                size_t size) {
  if (cls == nullptr || cls->find_instruction == nullptr) {
    format_bounded(buffer, size, "%s", "unsupported processor class");
    return 0;
  }
  uint16_t word = 0;
  cls->read_word(image, byte_address, &word);
  return decode_instruction(word, buffer, size);
}

}  // namespace m16
