#include "tools/m16dump/decode_words.h"

namespace m16dump {

// Placeholder until the decoder lands.
void print_decoded_word(std::FILE*, uint32_t) {}
int decode_words(int, char**) { return 1; }
int decode_all_words() { return 1; }

}  // namespace m16dump
