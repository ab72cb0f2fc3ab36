// m16dump: shows what a morvak16 COFF object holds, for people and scripts.
#include <cstdio>
#include <cstring>

#include "tools/m16dump/decode_words.h"

namespace {

void usage(std::FILE* out) {
  std::fputs(
      "usage: m16dump FILE                 readable dump of a COFF object\n"
      "       m16dump --json FILE          the object as one JSON object\n"
      "       m16dump --decode WORD...     decode program words (hex)\n"
      "       m16dump --decode-all         decode all 65536 words\n"
      "       m16dump --help\n",
      out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    usage(stderr);
    return 2;
  }
  const char* mode = argv[1];
  if (std::strcmp(mode, "--help") == 0 || std::strcmp(mode, "-h") == 0) {
    usage(stdout);
    return 0;
  }
  if (std::strcmp(mode, "--decode") == 0) {
    return m16dump::decode_words(argc - 2, argv + 2);
  }
  if (std::strcmp(mode, "--decode-all") == 0) {
    return m16dump::decode_all_words();
  }
  std::fprintf(stderr, "m16dump: object dumps are not available yet\n");
  return 2;
}
