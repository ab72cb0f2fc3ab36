// The expressions gdb users type after print, display, set var and x, parsed
// into a tree: C's operators with C's precedence (postfix [] . ->, unary - ! ~
// * & sizeof and casts, * / %, + -, << >>, comparisons, & ^ |, && ||, ?:, =),
// gdb's {TYPE} ADDR and VALUE@COUNT, numbers (decimal, 0x hex, 0 octal, 0b
// binary, 'c' characters, 1.5 floats), names, function::name, and $ names
// (registers, the front end's values).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "objlib/coff_types.h"

namespace icdclient {

struct ExprNode {
  enum class Kind {
    Integer,  ///< integer: value; text: its suffix letters in lower case ("u", "l", "ul")
    Character,  ///< integer: the character's code
    Float,  ///< real
    Name,  ///< text: a name, or function::name
    Dollar,  ///< text: what follows the $ ("r0", "pc", "1", "" for $)
    Unary,  ///< text: "-", "+", "!", "~", "*", "&"; a: the operand
    Binary,  ///< text: the operator; a, b: the operands
    Assign,  ///< a = b
    Conditional,  ///< a ? b : c
    Index,  ///< a[b]
    Member,  ///< a.text
    Arrow,  ///< a->text
    Cast,  ///< (typeName) a
    BraceCast,  ///< {typeName} a
    SizeofType,  ///< sizeof (typeName)
    SizeofValue,  ///< sizeof a
  };

  Kind kind = Kind::Integer;
  std::string text;
  uint64_t integer = 0;
  double real = 0;
  m16::coff::type_name typeName;
  std::unique_ptr<ExprNode> a, b, c;
  size_t position = 0;  ///< where the node starts in the text
};

/// Most levels of nesting an expression may have.
constexpr int kMaxExpressionDepth = 200;

/// Parses a whole expression; throws EvalError with the fault's place
/// ("syntax error at \")\"", "unexpected end of the expression").
std::unique_ptr<ExprNode> parseExpression(std::string_view text);

}  // namespace icdclient
