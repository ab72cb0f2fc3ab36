// Evaluates the expressions of expression.h against the program's symbols
// and the target: what print, display, set var, x and the editor's hovers and
// watches show. Variables are read lazily, one range per value: "seen[2]"
// reads one byte, "last" the whole struct, "p->next" the pointer and then the
// member. Assignments write a value's bytes in the target's order.
//
// Names mean, in this order: the scope function's parameters and locals,
// globals, file statics, equates (the chip's registers by name), functions,
// then enumerators. $r0..$r7, $psw, $pch and $pc are the core registers;
// other $ names go to the front end (its value history).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/expression.h"
#include "client/symbols.h"
#include "client/value.h"

namespace icdclient {

struct EvalContext {
  explicit EvalContext(const ProgramSymbols& programSymbols, TargetAccess* halted = nullptr,
                       const Function* function = nullptr)
      : symbols(programSymbols), target(halted), scope(function) {}

  const ProgramSymbols& symbols;
  /// The halted target; null when there is none (then only constants evaluate).
  TargetAccess* target = nullptr;
  /// The function the target stands in, whose parameters and locals are in scope.
  const Function* scope = nullptr;
  /// Values of $ names that are no register ($1, $$, $foo), or none.
  std::function<std::optional<Value>(std::string_view name)> convenience;
};

/// Parses and evaluates an expression; the result has been read from the
/// target. Throws EvalError with the text for the user; errors of the
/// target (TargetAccess) come through as they are thrown.
Value evaluate(std::string_view expression, const EvalContext& context);
Value evaluate(const ExprNode& expression, const EvalContext& context);

/// The integer an expression gives (a number, char, enum or pointer), for
/// conditions and assertions; throws EvalError for other values.
int64_t evaluateInteger(std::string_view expression, const EvalContext& context);

/// The type of an expression without reading or writing the target (what
/// whatis and ptype show, what completion needs).
const Type* typeOf(std::string_view expression, const EvalContext& context);

/// Completion of the word being typed at the end of a text: the members of
/// a struct after "." or "->", the registers after "$", else the names
/// visible from the scope. Candidates replace text from start on.
struct Completion {
  size_t start = 0;
  std::vector<std::string> candidates;
};
Completion completeExpression(std::string_view text, const EvalContext& context);

/// The names of the core registers as $ names take them.
const std::vector<std::string>& registerNames();

}  // namespace icdclient
