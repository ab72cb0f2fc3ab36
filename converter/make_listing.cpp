// Writes a large compiler listing for timing the converter:
//   tarnwick_make_listing OUTPUT.lst [MEGABYTES]   (default 200)
// Functions with source-line notes, code lines with and without comments, bank
// selects, data lines, ".org" runs and a ".config" block, with CR LF line ends,
// as the toolchain writes them.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// 16 mnemonics, 10 operands and 8 source lines, matching next(16), next(10) and next(8) below.
const char* const kMnemonics[] = {"MOV", "ADD", "AND", "ORL", "XOR", "SUB", "CLR", "SET",
                                  "INC", "DEC", "CALL", "JMP", "JB", "JNB", "CRET", "NOP"};
const char* const kOperands[] = {"R0, #0x01", "_counter", "_value_1, R1", "0x03, 5", "_fn12", "_00105_DS_",
                                 "R2, 0x30", "#0xFF", "_buffer + 3", "0x0B, 7"};
const char* const kSources[] = {"total += value[i];", "if (p.ready) {", "x = 1;", "return sum;",
                                "for (i = 0; i < 8; i++) {", "PORT1 = 0x55;", "}", "uart.tx = c;"};

// Gathers lines in buffer and writes them out in blocks; written counts bytes already passed to
// fwrite, so main can compare the total with its target.
struct Writer {
  std::FILE* file;
  std::string buffer;
  unsigned long long written = 0;

  // Each line is formatted through a 256-byte array and gets CR LF appended.
  void line(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    char text[256];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    buffer.append(text, static_cast<size_t>(n));
    buffer.append("\r\n");
    // Writes once about 1 MiB has gathered.
    if (buffer.size() >= (1u << 20)) flush();
  }
  void flush() {
    written += buffer.size();
    // A short write ends the program with status 1.
    if (std::fwrite(buffer.data(), 1, buffer.size(), file) != buffer.size()) {
      std::perror("tarnwick_make_listing: write");
      std::exit(1);
    }
    buffer.clear();
  }
};

}  // namespace

int main(int argc, char** argv) {
  // No argument prints usage to stderr with status 2; --help prints it to stdout with status 0.
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0) {
    std::fprintf(argc < 2 ? stderr : stdout, "usage: tarnwick_make_listing OUTPUT.lst [MEGABYTES]\n");
    return argc < 2 ? 2 : 0;
  }
  // MEGABYTES is shifted into bytes: the default 200 gives 209715200; text strtoull cannot parse
  // gives 0, leaving only the header.
  const unsigned long long target = (argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 200) << 20;
  Writer out{std::fopen(argv[1], "wb"), {}};
  if (!out.file) {
    std::perror(argv[1]);
    return 1;
  }
  out.line(";--------------------------------------------------------");
  out.line("; listing of a generated test project");
  out.line(";--------------------------------------------------------");
  out.line("\t.radix dec");
  out.line("\t.include \"qz5r480.inc\"");
  out.line("\t.config 0x2007");
  out.line("\t.word 0x3FF4");
  out.line("\t.word 0x3FFF");

  unsigned seed = 12345;
  // A linear congruential generator with a fixed seed, so each run of one size writes the same
  // bytes; the upper bits are taken because the low ones cycle quickly.
  auto next = [&seed](unsigned range) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % range;
  };
  unsigned address = 0x100;
  // The check comes before each function, so the file can pass the target by one function's lines.
  for (unsigned fn = 0; out.written + out.buffer.size() < target; ++fn) {
    out.line(";--------------------------------------------------------");
    out.line("; code of fn%u", fn);
    out.line(";--------------------------------------------------------");
    // Each function head is one of four forms, chosen by fn % 8; forms 3 to 7 share the last one.
    switch (fn % 8) {
      case 0:
        out.line("\t.code");
        out.line("_fn%u:", fn);
        break;
      case 1:
        // Moves to the next 256-byte boundary below 0x8000: 0x0123 becomes 0x0223 & 0x7F00, that
        // is 0x0200.
        address = (address + 0x100) & 0x7F00;
        out.line("\t.org 0x%04X", address);
        break;
      case 2:
        out.line("_seg%u\t.code\t0x%04X", fn, address);
        break;
      default:
        out.line("\tfunc._fn%u\t.code", fn);
        break;
    }
    const unsigned statements = 4 + next(12);
    for (unsigned s = 0; s < statements; ++s) {
      // Source line numbers run 10, 13, 16, and so on, in one of 40 modules.
      out.line(";\t.line\t%u; \"src/module%u.c\"\t%s", 10 + s * 3, fn % 40, kSources[next(8)]);
      if (next(4) == 0) out.line("\tBANKSEL\t_counter%u", s);
      const unsigned words = 1 + next(6);
      for (unsigned w = 0; w < words; ++w) {
        const char* mnemonic = kMnemonics[next(16)];
        const char* operand = kOperands[next(10)];
        if (next(3) == 0) {
          // A six-digit hex address, a word below 0x4000, the mnemonic padded to 7 and the operand
          // to 16 before the comment.
          out.line("%06X  %04X  %-7s %-16s; %s", address, next(0x4000), mnemonic, operand, kSources[next(8)]);
        } else {
          out.line("%06X  %04X  %-7s %s", address, next(0x4000), mnemonic, operand);
        }
        // The address wraps within 15 bits.
        address = (address + 1) & 0x7FFF;
      }
    }
    // Every fifth function ends with a reservation line.
    if (fn % 5 == 0) out.line("\t_%02u_DS_\tres\t%u", fn % 100, 1 + next(4));
  }
  out.flush();
  // fclose writes what the stream still buffers, so a failure there is reported too.
  if (std::fclose(out.file) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
