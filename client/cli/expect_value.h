// The value of the expression in a script's `expect EXPR OP VALUE`, as an
// integer. This is the one place where `expect` meets expressions: until the
// full expression evaluator of `print` exists, a small one here reads what
// firmware tests need most (see evaluateExpression).
#pragma once

#include <cstdint>
#include <string>

namespace icdclient {

class Session;

struct ExpressionValue {
  enum class Status {
    Ok,
    Invalid,      ///< the expression is malformed or names nothing known (a script error)
    Unavailable,  ///< it could not be read from the target (the server failed or refused)
  };
  Status status = Status::Ok;
  int64_t value = 0;
  std::string error;  ///< why, when not Ok
};

/// Evaluates an expression on the halted target. Understood:
/// - a number (decimal, or hexadecimal after 0x);
/// - NAME: a variable as the server's watch finds it (a data symbol of the
///   object or an equate), its byte;
/// - NAME[INDEX]: the byte INDEX bytes past the variable's address;
/// - $r0 .. $r7, $pc, $psw, $pch: the core registers;
/// - *ADDR: the data byte at ADDR.
ExpressionValue evaluateExpression(Session& session, const std::string& expression);

}  // namespace icdclient
