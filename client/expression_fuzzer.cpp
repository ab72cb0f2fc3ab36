// Feeds arbitrary text to the expression evaluator, as an editor's hovers and
// watches and a user's print do, over the tests' program with typed symbols
// of every kind (typed_symbols.s): whatever the text, the evaluator answers
// with a value or an EvalError.
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "client/evaluator.h"
#include "client/testing/memory_target.h"
#include "client/value_format.h"
#include "objlib/coff_reader.h"
#include "objlib/exit_trap.h"
#include "tools/m16as/assembler.h"

namespace {

struct Program {
  Program() {
    std::ifstream in(TYPED_SYMBOLS_SOURCE, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const m16as::assembly a = m16as::assemble(text.str(), 0);
    if (!a.object) std::abort();
    const std::vector<uint8_t> bytes = a.object->bytes();
    m16::scoped_exit_trap trap;
    object = m16::read_object_bytes("fuzz.cof", bytes.data(), bytes.size());
    symbols.load(*object);
    data.loadData(*object);
  }
  std::unique_ptr<m16::coff_object> object;
  icdclient::ProgramSymbols symbols;
  icdclient::testing::MemoryTarget data;  // data memory as the object starts it
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Program program;
  icdclient::testing::MemoryTarget target = program.data;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const icdclient::EvalContext context{program.symbols, &target, program.symbols.findFunction("tick")};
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
