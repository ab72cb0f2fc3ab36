// The debugged program's typed symbols, read from its COFF object: global and
// static variables with their types, the struct, union and enum tags, the
// functions, and each function's parameters, locals and statics (the symbols
// between its ".bf" and ".ef"). The equates of the source directory join as
// byte-wide variables (the chip's registers). Type information the object
// gives badly (a tag index that leads nowhere, absurd dimensions, a struct
// that contains itself) yields an unknown type of the symbol's size, never a
// failure.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "client/types.h"

namespace m16 {
struct coff_object;
struct coff_symbol;
}  // namespace m16

namespace icdclient {

struct Function;

enum class Storage {
  Global,  ///< external: visible everywhere
  FileStatic,  ///< static at file scope
  Static,  ///< static inside a function
  Local,  ///< a function's local (the compiler gives it a fixed address or a register)
  Parameter,  ///< a function's parameter
  Equate,  ///< a name from the source directory's equate files: one byte
};

struct Variable {
  std::string name;
  const Type* type = nullptr;
  Storage storage = Storage::Global;
  bool inRegister = false;  ///< held in R<address> (and the registers after it, low byte first)
  uint32_t address = 0;  ///< data address, or the register number
  const Function* function = nullptr;  ///< the function a function-scope symbol belongs to
  std::string file;  ///< base name of the source file the object places the symbol in; may be empty
};

struct Function {
  std::string name;
  uint32_t address = 0;  ///< word address of its first instruction
  uint32_t words = 0;  ///< its size in words; 0 when the object does not say
  const Type* type = nullptr;  ///< a function type; its target is the result type
  bool global = false;
  std::string file;
  std::vector<const Variable*> parameters;  ///< in the object's order
  std::vector<const Variable*> locals;  ///< locals and statics, in the object's order
};

class ProgramSymbols {
 public:
  explicit ProgramSymbols(const TypeLayout& layout = {});
  ProgramSymbols(const ProgramSymbols&) = delete;
  ProgramSymbols& operator=(const ProgramSymbols&) = delete;

  /// Reads the symbols of an object. Loading a second object adds to the first.
  void load(const m16::coff_object& object);
  /// A name of an equate file: an unsigned char at address. Equates never
  /// hide the object's own symbols of the same name.
  void addEquate(const std::string& name, uint32_t address);

  /// The variable a name means in scope (a function, or null for file
  /// scope): the function's parameters and locals first, then globals, then
  /// file statics (those of the scope's source file first), then equates.
  const Variable* findVariable(std::string_view name, const Function* scope = nullptr) const;
  const Function* findFunction(std::string_view name) const;
  /// The function whose code holds a word address, or null.
  const Function* functionAt(uint32_t wordAddress) const;
  /// A struct, union or enum tag by kind (TypeKind::Struct, ...) and name.
  const Type* findTag(TypeKind kind, std::string_view name) const;
  struct EnumConstant {
    const Type* type = nullptr;
    int64_t value = 0;
  };
  /// An enumerator by name (the first one the object defines).
  const EnumConstant* findEnumerator(std::string_view name) const;
  /// The global, static or equate whose bytes hold a data address, for
  /// showing addresses as <name+offset>; the nearest one wins.
  const Variable* variableHolding(uint32_t address) const;

  /// The type a type name means (tags looked up here); null with error.
  const Type* resolve(const m16::coff::type_name& name, std::string& error) const;

  /// Every variable: the object's in its order, then the equates.
  const std::deque<Variable>& variables() const { return variables_; }
  const std::deque<Function>& functions() const { return functions_; }
  /// Names visible from scope that start with prefix (variables, functions,
  /// enumerators), sorted, without duplicates.
  std::vector<std::string> namesStartingWith(std::string_view prefix, const Function* scope) const;

  /// The table of every type; derived types made while evaluating join it.
  TypeTable& types() const { return types_; }
  const TypeLayout& layout() const { return types_.layout(); }

 private:
  class Loader;
  const Variable* addVariable(Variable v);

  mutable TypeTable types_;
  std::deque<Variable> variables_;
  std::deque<Function> functions_;
  std::multimap<std::string, const Variable*, std::less<>> byName_;
  std::map<std::string, const Function*, std::less<>> functionsByName_;
  std::map<uint32_t, const Function*> functionsByAddress_;
  std::map<std::pair<TypeKind, std::string>, const Type*> tags_;
  std::map<std::string, EnumConstant, std::less<>> enumerators_;
  std::map<uint32_t, const Variable*> byAddress_;  ///< globals, statics and equates by address
};

}  // namespace icdclient
