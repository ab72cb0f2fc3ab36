// What the editor's variables, watch and hover views show while the target
// stands: the scopes of a stop (Locals of the current function, Globals,
// Registers, Peripherals), their variables typed by the object's symbols,
// the parts of arrays, structs and pointers behind variablesReference
// numbers, and the expressions of evaluate, setVariable and setExpression,
// which are icdclient's print expressions. Values are read through the
// evaluator (one range read per value) when the editor asks for them.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "client/evaluator.h"
#include "client/replies.h"

namespace icddap {

using nlohmann::json;

class VariablesView {
 public:
  struct Access {
    /// The target's memory and registers; null while it runs.
    std::function<icdclient::TargetAccess*()> target;
    /// The core registers, read with one listing; throws EvalError.
    std::function<icdclient::Registers()> registers;
    /// Where the program counter stands, when known.
    std::function<std::optional<uint32_t>()> pc;
  };

  /// symbols: the object's typed symbols and the equates.
  VariablesView(const icdclient::ProgramSymbols& symbols, Access access);

  /// A stop, or a motion: the references handed out before mean nothing now.
  void forget();

  /// Each request's answer body. The target's failures come as EvalError
  /// (the text for the user); a single variable that cannot be read shows
  /// the reason as its value instead.
  json scopes(const json& args);
  json variables(const json& args);
  json evaluate(const json& args);
  json setVariable(const json& args);
  json setExpression(const json& args);

  /// Whether the last request wrote to the target (the other views then
  /// read again).
  bool wrote() const { return wrote_; }

 private:
  /// What a variablesReference stands for: a scope, or an expression whose
  /// parts the editor expands.
  struct Node {
    enum class Kind { Locals, Globals, Registers, Peripherals, Value } kind = Kind::Value;
    std::string expression;
    const icdclient::Function* scope = nullptr;  ///< where the expression's names mean what they meant
  };
  /// A row handed out: what setVariable writes when it names the row.
  struct Row {
    std::string expression;
    const icdclient::Function* scope = nullptr;
    bool registerView = false;  ///< a core register or SFR: shown in hexadecimal
  };

  /// The target as the evaluator reaches it, noting whether anything was written.
  class WriteWatch : public icdclient::TargetAccess {
   public:
    icdclient::TargetAccess* inner = nullptr;
    bool* wrote = nullptr;
    std::vector<uint8_t> readMemory(uint32_t address, uint32_t length) override {
      return inner->readMemory(address, length);
    }
    void writeMemory(uint32_t address, const std::vector<uint8_t>& bytes) override {
      *wrote = true;
      inner->writeMemory(address, bytes);
    }
    uint32_t readRegister(uint32_t number) override { return inner->readRegister(number); }
    void writeRegister(uint32_t number, uint32_t value) override {
      *wrote = true;
      inner->writeRegister(number, value);
    }
  };

  const icdclient::ProgramSymbols& symbols() const { return symbols_; }
  const icdclient::Function* function();
  icdclient::EvalContext context(const icdclient::Function* scope);
  int reference(Node node);
  const Node* node(long reference) const;

  /// One row of a variables answer.
  json item(long parent, const std::string& name, const Row& row, bool hex);
  json itemOf(const std::string& name, const Row& row, const icdclient::Value& value, bool hex);
  json parts(long reference, const Node& node, const json& args, bool hex);
  /// An expression for a global, static or equate at file scope: its name,
  /// or where another variable of the name hides it, {TYPE} ADDRESS.
  std::string expressionOf(const icdclient::Variable& v) const;
  json registers(long reference);
  /// expression = value, after checking that an integer value fits; the
  /// body of setVariable and setExpression.
  json assign(const Row& row, const std::string& value, bool hex);

  const icdclient::ProgramSymbols& symbols_;
  Access access_;
  std::optional<const icdclient::Function*> function_;
  std::vector<Node> nodes_;  ///< reference kFirstValue + i
  std::map<std::pair<std::string, const icdclient::Function*>, int> byExpression_;
  std::map<std::pair<long, std::string>, Row> rows_;  ///< by reference and name
  WriteWatch watch_;
  bool wrote_ = false;
};

}  // namespace icddap
