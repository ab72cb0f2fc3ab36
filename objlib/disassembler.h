// Turns morvak16 program words into assembly text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "objlib/memory_image.h"
#include "objlib/processor.h"

namespace m16 {

/// Writes the text of the instruction at byte_address of image into buffer
/// (cut to size - 1 characters, always terminated) and returns its length in
/// program words: 1 for every morvak16 word, 0 for a class without an
/// instruction set (the text is then "unsupported processor class").
/// A word that is absent from the image (either byte never written) is taken
/// like an undefined word: the buffer is left as it was and the result is 1.
/// A class other than morvak16 that has an instruction set is a programming
/// error: the process stops with a message naming disassembler.cpp.
int disassemble(const memory_image& image, uint32_t byte_address, const processor_class* cls, char* buffer,
                size_t size);

/// Writes the text of one program word (low 16 bits) into buffer (cut to
/// size - 1 characters, always terminated) and returns 1. An undefined word
/// (10242 of the 65536) leaves the buffer as it was.
int decode_instruction(uint32_t word, char* buffer, size_t size);

/// The text of one program word on one line, as people read it: the tab
/// after the mnemonic as a blank and no line end ("CRET", "MOV R0, #0x4");
/// empty for an undefined word.
std::string instruction_line(uint32_t word);

}  // namespace m16
