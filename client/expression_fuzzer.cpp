// Feeds arbitrary text to the expression evaluator, as an editor's hovers and
// watches and a user's print do, over a program with typed symbols of every
// kind: whatever the text, the evaluator answers with a value or an EvalError.
#include <cstdint>
#include <string>
#include <vector>

#include "client/evaluator.h"
#include "client/value_format.h"
#include "objlib/coff_reader.h"
#include "objlib/exit_trap.h"
#include "tools/m16as/assembler.h"

namespace {

constexpr const char* kProgram = R"(
        .struct point
        .member x, int
        .member y, int
        .ends
        .enum mode, 1
        .member IDLE
        .member RUNNING
        .ends
        .struct node
        .member value, unsigned char
        .member flag, unsigned char : 3
        .member next, struct node *
        .ends
        .data
i:      .dw -2
l:      .dw 1, 2
f:      .dw 0, 0x3fc0
m:      .db 1
pt:     .dw 3, 4
grid:   .db 1, 2, 3, 4, 5, 6
p:      .dw pt
n:      .db 1, 0
        .dw n
c:      .db 65
        .type i, int
        .type l, long
        .type f, float
        .type m, enum mode
        .type pt, struct point
        .type grid, unsigned char [2][3]
        .type p, struct point *
        .type n, struct node
        .type c, char
        .code
        .func main
        .param arg, R0, unsigned char
        .local here, i, int
        NOP
        .endfunc
)";

class MemoryTarget : public icdclient::TargetAccess {
 public:
  std::vector<uint8_t> memory = std::vector<uint8_t>(0x10000);
  uint32_t registers[11] = {};
  std::vector<uint8_t> readMemory(uint32_t address, uint32_t length) override {
    return {memory.begin() + address, memory.begin() + address + length};
  }
  void writeMemory(uint32_t address, const std::vector<uint8_t>& bytes) override {
    std::copy(bytes.begin(), bytes.end(), memory.begin() + address);
  }
  uint32_t readRegister(uint32_t number) override { return registers[number]; }
  void writeRegister(uint32_t number, uint32_t value) override { registers[number] = value; }
};

struct Program {
  Program() {
    const m16as::assembly a = m16as::assemble(kProgram, 0);
    if (!a.object) std::abort();
    const std::vector<uint8_t> bytes = a.object->bytes();
    m16::scoped_exit_trap trap;
    object = m16::read_object_bytes("fuzz.cof", bytes.data(), bytes.size());
    symbols.load(*object);
  }
  std::unique_ptr<m16::coff_object> object;
  icdclient::ProgramSymbols symbols;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Program program;
  MemoryTarget target;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const icdclient::EvalContext context{program.symbols, &target, program.symbols.findFunction("main")};
  try {
    icdclient::formatValue(icdclient::evaluate(text, context), program.symbols);
  } catch (const icdclient::EvalError&) {
  }
  try {
    icdclient::typeName(icdclient::typeOf(text, context));
  } catch (const icdclient::EvalError&) {
  }
  icdclient::completeExpression(text, context);
  return 0;
}
