// The instruction-decoding modes of m16dump.
#pragma once

#include <cstdint>
#include <cstdio>

namespace m16dump {

/// Writes "XXXX|TEXT\n": the word as four upper-case hex digits, a bar, and the
/// text decode_instruction gives for it without its line end, with backslash,
/// TAB, CR and LF escaped.
void print_decoded_word(std::FILE* out, uint32_t word);

/// `m16dump --decode WORD...`: returns the exit status.
int decode_words(int count, char** words);

/// `m16dump --decode-all`: every word 0x0000-0xFFFF in order; returns the exit status.
int decode_all_words();

}  // namespace m16dump
