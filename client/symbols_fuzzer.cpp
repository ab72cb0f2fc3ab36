// Feeds arbitrary bytes to the object reader and, when it accepts them, reads
// the typed symbols and shows every variable, its parts and its type: type
// information that leads nowhere, loops or claims absurd sizes must give
// values of unknown type, never a crash or unbounded memory.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "client/evaluator.h"
#include "client/symbols.h"
#include "client/value_format.h"
#include "objlib/coff_reader.h"
#include "objlib/exit_trap.h"

namespace {

// Data memory filled with a pattern, so that pointers lead somewhere.
class PatternTarget : public icdclient::TargetAccess {
 public:
  std::vector<uint8_t> readMemory(uint32_t address, uint32_t length) override {
    std::vector<uint8_t> bytes(length);
    for (uint32_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>((address + i) * 7);
    return bytes;
  }
  void writeMemory(uint32_t, const std::vector<uint8_t>&) override {}
  uint32_t readRegister(uint32_t number) override { return number; }
  void writeRegister(uint32_t, uint32_t) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool silenced = std::freopen("/dev/null", "w", stdout) != nullptr;
  (void)silenced;
  std::unique_ptr<m16::coff_object> object;
  {
    m16::scoped_exit_trap trap;
    try {
      object = m16::read_object_bytes("fuzz.cof", data, size);
    } catch (const m16::library_exit_error&) {
      return 0;
    }
  }
  icdclient::ProgramSymbols symbols;
  symbols.load(*object);
  PatternTarget target;
  for (const icdclient::Function& f : symbols.functions()) {
    const icdclient::EvalContext context{symbols, &target, &f};
    for (const auto* list : {&f.parameters, &f.locals}) {
      for (const icdclient::Variable* v : *list) {
        try {
          icdclient::formatValue(icdclient::evaluate(f.name + "::" + v->name, context), symbols);
        } catch (const std::exception&) {
        }
      }
    }
  }
  const icdclient::EvalContext context{symbols, &target};
  for (const icdclient::Variable& v : symbols.variables()) {
    (void)icdclient::typeName(v.type);
    try {
      const icdclient::Value value = icdclient::evaluate(v.name, context);
      icdclient::formatValue(value, symbols);
      for (const auto& [name, part] : icdclient::children(value, 16)) icdclient::formatValue(part, symbols);
      icdclient::completeExpression(v.name + ".", context);
    } catch (const std::exception&) {
      // Names the expression syntax cannot write, values outside data memory.
    }
  }
  return 0;
}
