/*
 * Evaluates parsed print expressions against the program's typed symbols and, when live, the
 * target's memory and registers. Evaluator walks an ExprNode tree and returns Values that may
 * still be unread places (a type plus a memory address or register number) until fetch fills their
 * bytes; rvalue forces that read, and assignments write back through write. A quiet Evaluator
 * (live_ false) reads only zeros and writes nothing, so sizeof and typeOf learn a type without
 * touching the target. The public functions parse, evaluate and read the result, and
 * completeExpression uses postfixStart and typeOf to offer struct members, register names or
 * symbol names.
 */
#include "client/evaluator.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace icdclient {

namespace coff = m16::coff;

namespace {

// Data memory spans addresses 0 through 0xFFFF; at and checkRange refuse any value reaching past
// it, e.g. address 0xFFFF with 2 bytes ends at 0x10001 and throws.
constexpr uint64_t kDataMemoryEnd = 0x10000;

std::string hex(uint64_t v) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(v));
  return text;
}

bool isIntegral(const Type* t) { return t->kind == TypeKind::Integer || t->kind == TypeKind::Enum; }
bool isNumber(const Type* t) { return isIntegral(t) || t->kind == TypeKind::Float; }

// The register a $ name means, or -1.
int registerNumber(std::string_view name) {
  // Matching ignores case: "R3" gives 3, while "r8" gives -1 because the digit must be 0 to 7.
  std::string lower(name);
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (lower.size() == 2 && lower[0] == 'r' && lower[1] >= '0' && lower[1] <= '7') return lower[1] - '0';
  if (lower == "psw") return kPsw;
  if (lower == "pch") return kPch;
  if (lower == "pc") return kPc;
  return -1;
}

// One evaluation over one context; each node gives a Value, and places stay unread until a caller
// needs their bytes.
class Evaluator {
 public:
  // readsTarget false: nothing is read or written; memory reads as zeros.
  Evaluator(const EvalContext& context, bool readsTarget)
      : ctx_(context),
        types_(context.symbols.types()),
        layout_(context.symbols.layout()),
        little_(layout_.little_endian),
        live_(readsTarget) {}

  // The result may be an unread place, so assignment, & and @ can still use its address; callers
  // needing bytes pass it through rvalue.
  Value eval(const ExprNode& n) {
    switch (n.kind) {
      case ExprNode::Kind::Integer: return integerLiteral(n);
      case ExprNode::Kind::Character:
        return integerValue(types_.scalar(coff::TYPE_CHAR), static_cast<int64_t>(n.integer), little_);
      case ExprNode::Kind::Float: return floatValue(types_.scalar(coff::TYPE_DOUBLE), n.real, little_);
      case ExprNode::Kind::Name: return name(n.text);
      case ExprNode::Kind::Dollar: return dollar(n.text);
      case ExprNode::Kind::Unary: return unary(n);
      case ExprNode::Kind::Binary: return binary(n);
      case ExprNode::Kind::Assign: return assign(n);
      // Only the chosen branch is evaluated, so the other side's reads and writes never happen.
      case ExprNode::Kind::Conditional: return eval(rvalue(eval(*n.a)).isTrue() ? *n.b : *n.c);
      case ExprNode::Kind::Index: return index(n);
      case ExprNode::Kind::Member:
      case ExprNode::Kind::Arrow: return member(n);
      case ExprNode::Kind::Cast: return convert(decay(rvalue(eval(*n.a))), resolve(n.typeName));
      case ExprNode::Kind::BraceCast: {
        const Type* t = resolve(n.typeName);
        // {TYPE} ADDRESS: the operand is read as an address and the result is an unread value of
        // the type there.
        return at(t, address(rvalue(decay(eval(*n.a)))));
      }
      case ExprNode::Kind::SizeofType: return sizeOf(resolve(n.typeName));
      case ExprNode::Kind::SizeofValue: {
        // A quiet evaluator, so an assignment or read inside sizeof never reaches the target; only
        // the operand's type is used.
        Evaluator quiet(ctx_, false);
        return sizeOf(quiet.eval(*n.a).type);
      }
    }
    throw EvalError("unknown expression");
  }

  // Reads a value's bytes where it has not been read yet.
  void fetch(Value& v) {
    if (v.fetched) return;
    v.fetched = true;
    v.littleEndian = little_;
    const uint32_t size = v.type->size;
    if (v.where == Value::Where::Memory) {
      checkRange(v.address, size);
      // A quiet evaluator or a zero-sized type gets zero bytes of the type's size instead of a
      // target read.
      v.bytes = live_ && size != 0 ? target().readMemory(v.address, size) : std::vector<uint8_t>(size);
      if (v.bytes.size() != size) throw EvalError("the target gave too few bytes");
    } else if (v.where == Value::Where::Register) {
      if (!live_) {
        v.bytes.assign(size, 0);
      } else if (v.address == kPc || v.address == kPsw || v.address == kPch) {
        v.bytes = encodeInteger(target().readRegister(v.address), size, little_);
      } else {
        // Other registers hold one byte each, lowest register first: a 2-byte value in R6 takes R6
        // as its low byte and R7 as its high byte; for a big-endian layout the bytes are reversed
        // to match memory order.
        checkRegisters(v.address, size);
        std::vector<uint8_t> low(size);
        for (uint32_t i = 0; i < size; ++i) low[i] = static_cast<uint8_t>(target().readRegister(v.address + i));
        v.bytes = little_ ? low : std::vector<uint8_t>(low.rbegin(), low.rend());
      }
    }
  }

  Value rvalue(Value v) {
    fetch(v);
    return v;
  }

 private:
  TargetAccess& target() {
    // The context's target is null while the target runs, so any read or write then fails with
    // this message.
    if (ctx_.target == nullptr) throw EvalError("the target cannot be read now");
    return *ctx_.target;
  }

  // A value held in registers from R<first> up, low byte first.
  static void checkRegisters(uint32_t first, uint32_t size) {
    // A value must end at or before R7: 4 bytes from R6 would need R6 to R9 and are refused.
    if (first + size > kR7 + 1) {
      throw EvalError("a value of " + std::to_string(size) + " bytes does not fit in R" + std::to_string(first) +
                      "..R7");
    }
  }

  static void checkRange(uint64_t address, uint64_t size) {
    if (address + size > kDataMemoryEnd) {
      throw EvalError("address " + hex(address) + (size > 1 ? " (" + std::to_string(size) + " bytes)" : "") +
                      " lies outside data memory");
    }
  }

  Value makeInt(const Type* t, int64_t v) { return integerValue(t, v, little_); }
  Value makeBool(bool b) { return makeInt(types_.intType(), b ? 1 : 0); }

  // A value of type t in data memory at address, to be read when needed.
  Value at(const Type* t, int64_t address) {
    // Negative addresses, as pointer arithmetic can produce, are refused here too.
    if (address < 0 || static_cast<uint64_t>(address) >= kDataMemoryEnd) {
      throw EvalError("address " + hex(static_cast<uint64_t>(address)) + " lies outside data memory");
    }
    if (t->kind == TypeKind::Function) throw EvalError("data memory holds no functions");
    Value v;
    v.type = t;
    v.where = Value::Where::Memory;
    v.address = static_cast<uint32_t>(address);
    v.littleEndian = little_;
    return v;
  }

  const Type* resolve(const coff::type_name& name) {
    std::string error;
    const Type* t = ctx_.symbols.resolve(name, error);
    if (t == nullptr) throw EvalError(error);
    return t;
  }

  Value sizeOf(const Type* t) {
    if (t->size == 0) throw EvalError("a value of type " + typeName(t) + " has no size");
    const Type* u = types_.scalar(coff::TYPE_UNSIGNED_INT);
    // sizeof's result is unsigned int, or unsigned long when that is narrower than 4 bytes and
    // cannot hold the size: with a 2-byte unsigned int, a size of 70000 exceeds 65535 and takes
    // unsigned long.
    if (u->size < 4 && t->size >= uint32_t{1} << (8 * u->size)) u = types_.scalar(coff::TYPE_UNSIGNED_LONG);
    return makeInt(u, t->size);
  }

  Value integerLiteral(const ExprNode& n) {
    // As in C, the suffixes and the base choose the candidate types: decimal without suffix tries
    // int, long, unsigned long; a non-decimal one also tries unsigned int after int; "u" skips the
    // signed ones, "l" skips the int ones.
    const bool other = n.text.find('x') != std::string::npos;  // hex, octal, binary
    const bool u = n.text.find('u') != std::string::npos;
    const bool l = n.text.find('l') != std::string::npos;
    std::vector<uint32_t> candidates;
    if (!l && !u) candidates.push_back(coff::TYPE_INT);
    if (!l && (u || other)) candidates.push_back(coff::TYPE_UNSIGNED_INT);
    if (!u) candidates.push_back(coff::TYPE_LONG);
    candidates.push_back(coff::TYPE_UNSIGNED_LONG);
    for (const uint32_t code : candidates) {
      const Type* t = types_.scalar(code);
      // The value bits of each candidate: with a 2-byte int, decimal 40000 exceeds int's 15 bits
      // and becomes long, while 0x9C40 fits unsigned int's 16.
      const uint32_t bits = 8 * t->size - (t->isSigned ? 1 : 0);
      if (bits >= 64 || n.integer < (uint64_t{1} << bits)) return makeInt(t, static_cast<int64_t>(n.integer));
    }
    throw EvalError("number " + std::to_string(n.integer) + " is too large for the target's types");
  }

  Value variable(const Variable& var) {
    Value v;
    v.type = var.type;
    v.where = var.inRegister ? Value::Where::Register : Value::Where::Memory;
    v.address = var.address;
    v.littleEndian = little_;
    return v;
  }

  // Lookup order: a variable visible in the context's scope, then a function, then an enumerator;
  // the rest only builds the most telling error message.
  Value name(const std::string& text) {
    const ProgramSymbols& s = ctx_.symbols;
    if (const Variable* var = s.findVariable(text, ctx_.scope)) return variable(*var);
    if (const Function* f = s.findFunction(text)) {
      Value v;
      v.type = f->type;
      v.where = Value::Where::Code;
      v.address = f->address;
      // Function values live in code and are marked read, so fetch never reads them.
      v.fetched = true;
      return v;
    }
    if (const auto* e = s.findEnumerator(text)) return makeInt(e->type, e->value);
    if (const size_t colons = text.find("::"); colons != std::string::npos) {
      const std::string function = text.substr(0, colons);
      if (s.findFunction(function) == nullptr) throw EvalError("no function \"" + function + "\" in the program");
      throw EvalError("no symbol \"" + text.substr(colons + 2) + "\" in " + function);
    }
    // A name that is only a local or parameter elsewhere gets a message naming the FUNCTION::NAME
    // form that reaches it.
    for (const Variable& var : s.variables()) {
      if (var.name == text && var.function != nullptr) {
        throw EvalError("no symbol \"" + text + "\" here; " + var.function->name + "::" + text + " is " +
                        (var.storage == Storage::Parameter ? "a parameter" : "a local") + " of " + var.function->name);
      }
    }
    throw EvalError("no symbol \"" + text + "\" in the program");
  }

  Value dollar(const std::string& text) {
    // Register names are tried first, so no convenience value can be reached under a register's
    // name.
    const int number = registerNumber(text);
    if (number >= 0) {
      Value v;
      // $pc is typed as a pointer to a function returning void; every other register is an
      // unsigned char.
      v.type = number == kPc ? types_.pointerTo(types_.functionReturning(types_.voidType()))
                             : types_.scalar(coff::TYPE_UNSIGNED_CHAR);
      v.where = Value::Where::Register;
      v.address = static_cast<uint32_t>(number);
      v.littleEndian = little_;
      return v;
    }
    if (ctx_.convenience) {
      if (std::optional<Value> v = ctx_.convenience(text)) return *v;
    }
    throw EvalError("no register or value \"$" + text + "\" (the registers are $r0 to $r7, $psw, $pch and $pc)");
  }

  // Arrays in memory become a pointer to their first element, functions a
  // pointer to their code.
  Value decay(Value v) {
    if (v.type->kind == TypeKind::Array) {
      // Decaying needs an address, so an array held in registers cannot decay.
      if (v.where != Value::Where::Memory) throw EvalError("an array that is not in memory cannot be used here");
      return makeInt(types_.pointerTo(v.type->target), v.address);
    }
    if (v.where == Value::Where::Code) return makeInt(types_.pointerTo(v.type), v.address);
    return v;
  }

  // The address a pointer or integer value gives.
  int64_t address(const Value& v) {
    if (v.type->kind != TypeKind::Pointer && !isIntegral(v.type)) {
      throw EvalError("a value of type " + typeName(v.type) + " is no address");
    }
    // Callers pass read values, so the integer is there.
    return *v.toInteger();
  }

  Value dereference(Value p) {
    // A function value passes unchanged, so *f names the same function as f.
    if (p.where == Value::Where::Code) return p;
    if (p.type->kind == TypeKind::Array && p.where == Value::Where::Memory) return at(p.type->target, p.address);
    p = rvalue(decay(p));
    // An integer used as a pointer reads one unsigned byte: *0x20 is the byte at address 0x20.
    if (isIntegral(p.type)) return at(types_.scalar(coff::TYPE_UNSIGNED_CHAR), *p.toInteger());  // a memory byte
    if (p.type->kind != TypeKind::Pointer) {
      throw EvalError("cannot read through a value of type " + typeName(p.type));
    }
    const Type* target = p.type->target;
    // A code pointer gives a function value at its address without reading anything.
    if (p.type->codePointer) {
      Value f;
      f.type = target;
      f.where = Value::Where::Code;
      f.address = static_cast<uint32_t>(*p.toInteger());
      f.fetched = true;
      return f;
    }
    if (target->kind == TypeKind::Void) throw EvalError("cannot read through a void pointer; cast it to a typed one");
    if (target->size == 0) throw EvalError("the type " + typeName(target) + " has no size");
    return at(target, *p.toInteger());
  }

  Value addressOf(const Value& v) {
    if (v.where == Value::Where::Code) return makeInt(types_.pointerTo(v.type), v.address);
    // Registers and bit fields are places too, but & is refused for them.
    if (v.where == Value::Where::Register) throw EvalError("a register has no address");
    if (v.where != Value::Where::Memory) throw EvalError("only a value in memory has an address");
    if (v.bitWidth != 0) throw EvalError("a bit field has no address");
    return makeInt(types_.pointerTo(v.type), v.address);
  }

  Value unary(const ExprNode& n) {
    const char op = n.text[0];
    if (op == '*') return dereference(eval(*n.a));
    if (op == '&') return addressOf(eval(*n.a));
    const Value v = rvalue(decay(eval(*n.a)));
    if (op == '!') return makeBool(!v.isTrue());
    if (!isNumber(v.type) || (op == '~' && v.type->kind == TypeKind::Float)) {
      throw EvalError("cannot apply \"" + n.text + "\" to a value of type " + typeName(v.type));
    }
    // Floats take only + and -, keeping their own type.
    if (v.type->kind == TypeKind::Float) return floatValue(v.type, op == '-' ? -*v.toDouble() : *v.toDouble(), little_);
    const Type* t = promote(v.type);
    const int64_t i = *v.toInteger();
    // Negation goes through uint64_t so the most negative value cannot overflow; unary + only
    // promotes.
    return makeInt(t, op == '-' ? static_cast<int64_t>(0 - static_cast<uint64_t>(i)) : op == '~' ? ~i : i);
  }

  // The type an integer operand takes in arithmetic: int, unsigned int,
  // long or unsigned long, as C promotes it.
  const Type* promote(const Type* t) {
    if (t->kind == TypeKind::Float) return t;
    const uint32_t intSize = layout_.int_size;
    // With a 2-byte int: char and short become int, unsigned int stays, a 4-byte signed type
    // becomes long.
    if (t->size < intSize || (t->size == intSize && t->isSigned)) return types_.intType();
    if (t->size == intSize) return types_.scalar(coff::TYPE_UNSIGNED_INT);
    if (t->size <= layout_.long_size) return types_.scalar(t->isSigned ? coff::TYPE_LONG : coff::TYPE_UNSIGNED_LONG);
    return t;
  }

  const Type* common(const Type* a, const Type* b) {
    if (a->kind == TypeKind::Float || b->kind == TypeKind::Float) {
      if (a->kind != TypeKind::Float) return b;
      if (b->kind != TypeKind::Float) return a;
      return a->size >= b->size ? a : b;
    }
    a = promote(a);
    b = promote(b);
    if (a->size != b->size) return a->size > b->size ? a : b;
    // Of two promoted types of equal size the unsigned one wins: int with unsigned int gives
    // unsigned int.
    return a->isSigned ? b : a;
  }

  // Truncates to the type's size and re-extends by its sign: for a 2-byte int, 70000 becomes 4464
  // and 40000 becomes -25536.
  static int64_t wrap(int64_t v, const Type* t) {
    const std::vector<uint8_t> bytes = encodeInteger(v, t->size, true);
    return decodeInteger(bytes.data(), t->size, t->isSigned, true);
  }

  Value binary(const ExprNode& n) {
    const std::string& op = n.text;
    if (op == "&&" || op == "||") {
      // Short-circuit: the right side is evaluated only when the left does not decide, so its
      // reads and writes may not happen.
      const bool left = rvalue(decay(eval(*n.a))).isTrue();
      if (op == "&&" ? !left : left) return makeBool(left);
      return makeBool(rvalue(decay(eval(*n.b))).isTrue());
    }
    if (op == "@") return repeat(n);
    const Value l = rvalue(decay(eval(*n.a)));
    const Value r = rvalue(decay(eval(*n.b)));
    const bool comparison = op == "==" || op == "!=" || op == "<" || op == ">" || op == "<=" || op == ">=";
    const bool lp = l.type->kind == TypeKind::Pointer;
    const bool rp = r.type->kind == TypeKind::Pointer;
    // Any pointer operand goes to pointer arithmetic before the numeric check.
    if (lp || rp) return pointerArithmetic(op, l, r, comparison);
    if (!isNumber(l.type) || !isNumber(r.type)) {
      throw EvalError("cannot apply \"" + op + "\" to values of type " + typeName(l.type) + " and " +
                      typeName(r.type));
    }
    const Type* t = common(l.type, r.type);
    if (t->kind == TypeKind::Float) {
      const double a = *l.toDouble();
      const double b = *r.toDouble();
      if (comparison) return makeBool(compare(op, a < b, a == b));
      if (op == "+") return floatValue(t, a + b, little_);
      if (op == "-") return floatValue(t, a - b, little_);
      if (op == "*") return floatValue(t, a * b, little_);
      if (op == "/") return floatValue(t, a / b, little_);
      throw EvalError("\"" + op + "\" needs integers");
    }
    const int64_t a = wrap(*l.toInteger(), t);
    const int64_t b = wrap(*r.toInteger(), t);
    // The sum, difference and product are computed on masked unsigned bits so C++ never overflows
    // a signed int.
    const uint64_t ua = static_cast<uint64_t>(a) & mask(t);
    const uint64_t ub = static_cast<uint64_t>(b) & mask(t);
    if (comparison) return makeBool(t->isSigned ? compare(op, a < b, a == b) : compare(op, ua < ub, ua == ub));
    if (op == "+") return makeInt(t, static_cast<int64_t>(ua + ub));
    if (op == "-") return makeInt(t, static_cast<int64_t>(ua - ub));
    if (op == "*") return makeInt(t, static_cast<int64_t>(ua * ub));
    if (op == "&") return makeInt(t, a & b);
    if (op == "|") return makeInt(t, a | b);
    if (op == "^") return makeInt(t, a ^ b);
    if (op == "/" || op == "%") {
      if (b == 0) {
        // A quiet evaluator reads zeros, so a divisor that is only zero there gives 0 instead of
        // failing a type query.
        if (!live_) return makeInt(t, 0);
        throw EvalError("division by zero");
      }
      if (!t->isSigned) return makeInt(t, static_cast<int64_t>(op == "/" ? ua / ub : ua % ub));
      // Dividing by -1 negates through unsigned arithmetic so the most negative value does not
      // overflow; the remainder is always 0.
      if (b == -1) return makeInt(t, op == "/" ? static_cast<int64_t>(0 - static_cast<uint64_t>(a)) : 0);
      return makeInt(t, op == "/" ? a / b : a % b);
    }
    // Shifts: the left operand's promoted type; counts beyond its width are refused.
    const Type* st = promote(l.type);
    const int64_t count = *r.toInteger();
    // The count must lie below the promoted left type's width: 0 to 15 for a 2-byte int.
    if (count < 0 || count >= 8 * static_cast<int64_t>(st->size)) {
      throw EvalError("shift count " + std::to_string(count) + " is out of range for " + typeName(st));
    }
    const int64_t value = wrap(*l.toInteger(), st);
    if (op == "<<") return makeInt(st, static_cast<int64_t>(static_cast<uint64_t>(value) << count));
    // A signed left operand shifts right arithmetically, keeping its sign; an unsigned one is
    // masked first so no sign bits enter.
    if (st->isSigned) return makeInt(st, value >> count);
    return makeInt(st, static_cast<int64_t>((static_cast<uint64_t>(value) & mask(st)) >> count));
  }

  // All value bits of a type: size 2 gives 0xFFFF.
  static uint64_t mask(const Type* t) { return t->size >= 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * t->size)) - 1; }

  // All six comparisons come from less and equal; any other operator is answered as ">=".
  static bool compare(const std::string& op, bool less, bool equal) {
    if (op == "==") return equal;
    if (op == "!=") return !equal;
    if (op == "<") return less;
    if (op == ">") return !less && !equal;
    if (op == "<=") return less || equal;
    return !less;
  }

  // Pointers to void or to a sizeless type step by single bytes.
  static uint32_t stride(const Type* pointer) {
    const Type* t = pointer->target;
    return t == nullptr || t->size == 0 ? 1 : t->size;
  }

  Value pointerArithmetic(const std::string& op, const Value& l, const Value& r, bool comparison) {
    const bool lp = l.type->kind == TypeKind::Pointer;
    const bool rp = r.type->kind == TypeKind::Pointer;
    // Pointers and integers compare as unsigned addresses masked to each operand's size.
    if (comparison && (lp || isIntegral(l.type)) && (rp || isIntegral(r.type))) {
      const uint64_t a = static_cast<uint64_t>(*l.toInteger()) & mask(l.type);
      const uint64_t b = static_cast<uint64_t>(*r.toInteger()) & mask(r.type);
      return makeBool(compare(op, a < b, a == b));
    }
    if (op == "-" && lp && rp) {
      if (stride(l.type) != stride(r.type)) throw EvalError("the two pointers point to values of different sizes");
      // The difference counts elements: 0x210 minus 0x200 with 4-byte targets gives 4.
      return makeInt(types_.intType(), (*l.toInteger() - *r.toInteger()) / stride(l.type));
    }
    if ((op == "+" || op == "-") && lp && isIntegral(r.type)) {
      // The integer scales by the target size: p + 3 with 2-byte targets adds 6 to the address.
      const int64_t offset = *r.toInteger() * stride(l.type);
      return makeInt(l.type, *l.toInteger() + (op == "+" ? offset : -offset));
    }
    if (op == "+" && rp && isIntegral(l.type)) return makeInt(r.type, *r.toInteger() + *l.toInteger() * stride(r.type));
    throw EvalError("cannot apply \"" + op + "\" to values of type " + typeName(l.type) + " and " +
                    typeName(r.type));
  }

  // VALUE@COUNT: COUNT values of VALUE's type from VALUE's address on.
  Value repeat(const ExprNode& n) {
    // The first value is not read; only its place and type are used: arr[0]@4 gives four elements
    // from arr[0]'s address.
    const Value first = eval(*n.a);
    if (first.where != Value::Where::Memory || first.bitWidth != 0) {
      throw EvalError("only a value in memory can be repeated with @");
    }
    const Value count = rvalue(eval(*n.b));
    const int64_t times = isIntegral(count.type) ? *count.toInteger() : 0;
    if (times < 1) throw EvalError("the count after @ must be a positive integer");
    // Counts above kMaxTypeSize are refused before arrayOf is asked, which may also return null.
    const Type* t = times <= kMaxTypeSize ? types_.arrayOf(first.type, static_cast<uint32_t>(times)) : nullptr;
    if (t == nullptr) throw EvalError("that many values do not fit in data memory");
    return at(t, first.address);
  }

  Value index(const ExprNode& n) {
    Value base = eval(*n.a);
    const Value i = rvalue(eval(*n.b));
    if (!isIntegral(i.type)) throw EvalError("an index must be an integer, not a value of type " + typeName(i.type));
    const int64_t k = *i.toInteger();
    if (base.type->kind == TypeKind::Array) {
      // An unread array in memory yields the element's place without reading the array: a[2] of
      // 4-byte elements at 0x100 is at 0x108, and at range-checks it.
      if (base.where == Value::Where::Memory && !base.fetched) {
        return at(base.type->target, int64_t{base.address} + k * base.type->target->size);
      }
      // A read array, as an assignment returns, gives the element from its bytes; huge indexes are
      // clamped to UINT32_MAX.
      fetch(base);
      if (k < 0) throw EvalError("index " + std::to_string(k) + " is outside " + typeName(base.type));
      return elementValue(base, static_cast<uint32_t>(std::min<int64_t>(k, UINT32_MAX)));
    }
    base = rvalue(base);
    if (base.type->kind != TypeKind::Pointer) {
      throw EvalError("cannot subscript a value of type " + typeName(base.type));
    }
    if (base.type->codePointer || base.type->target->size == 0) {
      throw EvalError("cannot subscript a pointer to " + typeName(base.type->target));
    }
    // p[k] is the place at p plus k times the target size.
    return at(base.type->target, *base.toInteger() + k * base.type->target->size);
  }

  Value member(const ExprNode& n) {
    Value base = eval(*n.a);
    // Like gdb, "." also reaches through a pointer and "->" also works on a struct.
    if (base.type->kind == TypeKind::Pointer) base = dereference(base);
    if (base.type->kind != TypeKind::Struct && base.type->kind != TypeKind::Union) {
      throw EvalError("a value of type " + typeName(base.type) + " has no members");
    }
    const Member* m = base.type->member(n.text);
    if (m == nullptr) throw EvalError(typeName(base.type) + " has no member named \"" + n.text + "\"");
    // An unread struct in memory gives the member's place directly, without reading the struct.
    if (base.where == Value::Where::Memory && !base.fetched) {
      if (m->bitWidth == 0) return at(m->type, int64_t{base.address} + m->offset);
      // A bit field: read only the bytes that hold it.
      Value holder = at(types_.unknown((m->bitOffset + m->bitWidth + 7) / 8), int64_t{base.address} + m->offset);
      fetch(holder);
      Member local = *m;
      local.offset = 0;
      return memberValue(holder, local);
    }
    // A struct already read gives the member from its bytes.
    fetch(base);
    return memberValue(base, *m);
  }

  // A value converted to another type, as a cast or an assignment does.
  Value convert(const Value& v, const Type* t) {
    // The same type returns the value unchanged, place included.
    if (v.type == t) return v;
    Value out;
    switch (t->kind) {
      case TypeKind::Integer:
      case TypeKind::Enum:
      case TypeKind::Pointer: {
        // A function converts to its code address, so (unsigned)main gives where main starts.
        std::optional<int64_t> i = v.where == Value::Where::Code ? std::optional<int64_t>(v.address) : v.toInteger();
        if (!i || !(isNumber(v.type) || v.type->kind == TypeKind::Pointer || v.where == Value::Where::Code)) {
          throw EvalError("cannot convert a value of type " + typeName(v.type) + " to " + typeName(t));
        }
        out = makeInt(t, *i);
        break;
      }
      case TypeKind::Float: {
        const bool number = isNumber(v.type) || v.type->kind == TypeKind::Pointer;
        const std::optional<double> d = number ? v.toDouble() : std::nullopt;
        if (!d) throw EvalError("cannot convert a value of type " + typeName(v.type) + " to " + typeName(t));
        out = floatValue(t, *d, little_);
        break;
      }
      case TypeKind::Void:
        out.type = t;
        out.fetched = true;
        return out;
      default:
        // A struct, union or array converts only to a type of the same kind, size and name, and is
        // relabelled, not changed.
        if (v.type->kind == t->kind && v.type->size == t->size && typeName(v.type) == typeName(t)) {
          out = v;
          out.type = t;
          return out;
        }
        throw EvalError("cannot convert a value of type " + typeName(v.type) + " to " + typeName(t));
    }
    return out;
  }

  Value assign(const ExprNode& n) {
    Value target = eval(*n.a);
    if (!target.isLvalue()) throw EvalError("the left side of \"=\" is no variable, member, element or register");
    Value v = rvalue(eval(*n.b));
    // Arrays and functions decay only when the destination is a pointer or a number.
    if (target.type->kind == TypeKind::Pointer || isNumber(target.type)) v = rvalue(decay(v));
    Value converted = convert(v, target.type);
    // The result carries the destination's place, so the assignment can be used as a value
    // afterwards.
    write(target, converted);
    converted.where = target.where;
    converted.address = target.address;
    converted.bitOffset = target.bitOffset;
    converted.bitWidth = target.bitWidth;
    // A bit field's result shows what the field now holds: 5 stored in a signed 3-bit field keeps
    // 101 and reads as -3.
    if (target.bitWidth != 0) {
      // The field keeps only its width.
      uint64_t field = static_cast<uint64_t>(*converted.toInteger()) & ((uint64_t{1} << target.bitWidth) - 1);
      if (target.type->isSigned && (field >> (target.bitWidth - 1) & 1) != 0) field |= ~uint64_t{0} << target.bitWidth;
      converted.bytes = encodeInteger(static_cast<int64_t>(field), target.type->size, little_);
    }
    return converted;
  }

  void write(const Value& target, const Value& v) {
    // A quiet evaluator never writes.
    if (!live_) return;
    TargetAccess& t = this->target();
    if (target.where == Value::Where::Register) {
      const uint32_t size = target.type->size;
      if (target.address == kPc || target.address == kPsw || target.address == kPch) {
        t.writeRegister(target.address, static_cast<uint32_t>(*v.toInteger()));
        return;
      }
      checkRegisters(target.address, size);
      // Each byte goes to its register, lowest register with the low byte, reversed for a
      // big-endian layout as fetch does.
      for (uint32_t i = 0; i < size; ++i) t.writeRegister(target.address + i, v.bytes[little_ ? i : size - 1 - i]);
      return;
    }
    if (target.bitWidth == 0) {
      // An empty value writes nothing, though its address is still checked.
      checkRange(target.address, v.bytes.size());
      if (!v.bytes.empty()) t.writeMemory(target.address, v.bytes);
      return;
    }
    // A bit field: the bytes that hold it, read, changed in the field's bits, written back.
    const uint32_t size = (target.bitOffset + target.bitWidth + 7) / 8;
    checkRange(target.address, size);
    const std::vector<uint8_t> old = t.readMemory(target.address, size);
    if (old.size() != size) throw EvalError("the target gave too few bytes");
    const uint64_t fieldMask = ((uint64_t{1} << target.bitWidth) - 1) << target.bitOffset;
    const auto raw = static_cast<uint64_t>(decodeInteger(old.data(), size, false, little_));
    const uint64_t field = (static_cast<uint64_t>(*v.toInteger()) << target.bitOffset) & fieldMask;
    const uint64_t updated = (raw & ~fieldMask) | field;
    t.writeMemory(target.address, encodeInteger(static_cast<int64_t>(updated), size, little_));
  }

  const EvalContext& ctx_;
  TypeTable& types_;
  const TypeLayout& layout_;
  bool little_;
  bool live_;
};

// Where the postfix expression that ends at end begins: names, members,
// arrows and anything in brackets.
size_t postfixStart(std::string_view text, size_t end) {
  // Walks back from end over names, ".", "->", "::" and "$", counting brackets; an unmatched
  // opening bracket or any other character ends it: in "x + arr[i].f" ending after "]", it stops
  // at the space and returns the index of "arr".
  int depth = 0;
  size_t i = end;
  while (i > 0) {
    const char c = text[i - 1];
    if (c == ']' || c == ')') {
      ++depth;
    } else if (c == '[' || c == '(') {
      if (depth == 0) break;
      --depth;
    } else if (depth == 0 && !(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '$' ||
                               c == ':' || (c == '>' && i >= 2 && text[i - 2] == '-') ||
                               (c == '-' && i < text.size() && text[i] == '>'))) {
      break;
    }
    --i;
  }
  return i;
}

}  // namespace

Value evaluate(const ExprNode& expression, const EvalContext& context) {
  // A live evaluator: the result is read, so callers always get its bytes.
  Evaluator e(context, true);
  return e.rvalue(e.eval(expression));
}

Value evaluate(std::string_view expression, const EvalContext& context) {
  return evaluate(*parseExpression(expression), context);
}

int64_t evaluateInteger(std::string_view expression, const EvalContext& context) {
  const Value v = evaluate(expression, context);
  // Floats are refused even when whole, as 2.0 is.
  const std::optional<int64_t> i = v.type->kind == TypeKind::Float ? std::nullopt : v.toInteger();
  if (!i) throw EvalError("\"" + std::string(expression) + "\" is no integer but a value of type " + typeName(v.type));
  return *i;
}

const Type* typeOf(std::string_view expression, const EvalContext& context) {
  const auto root = parseExpression(expression);
  // A quiet evaluation: no target read or write, so completion can type "p->next" while the target
  // runs.
  return Evaluator(context, false).eval(*root).type;
}

const std::vector<std::string>& registerNames() {
  static const std::vector<std::string> names = {"pc", "pch", "psw", "r0", "r1", "r2", "r3", "r4", "r5", "r6", "r7"};
  return names;
}

Completion completeExpression(std::string_view text, const EvalContext& context) {
  Completion c;
  // The prefix is the trailing run of letters, digits and underscores; start is where a chosen
  // candidate replaces it.
  size_t start = text.size();
  while (start > 0 && (std::isalnum(static_cast<unsigned char>(text[start - 1])) || text[start - 1] == '_')) --start;
  c.start = start;
  const std::string prefix(text.substr(start));
  const auto starts = [&](const std::string& name) { return name.compare(0, prefix.size(), prefix) == 0; };
  // After "$" only register names are offered.
  if (start > 0 && text[start - 1] == '$') {
    for (const std::string& r : registerNames()) {
      if (starts(r)) c.candidates.push_back(r);
    }
    return c;
  }
  size_t operatorStart = start;
  while (operatorStart > 0 && text[operatorStart - 1] == ' ') --operatorStart;
  const bool dot = operatorStart > 0 && text[operatorStart - 1] == '.';
  const bool arrow = operatorStart > 1 && text.substr(operatorStart - 2, 2) == "->";
  if (dot || arrow) {
    size_t baseEnd = operatorStart - (dot ? 1 : 2);
    while (baseEnd > 0 && text[baseEnd - 1] == ' ') --baseEnd;
    const size_t baseStart = postfixStart(text, baseEnd);
    try {
      // The base is evaluated quietly; a pointer is followed one level, so "." and "->" both offer
      // the members of a pointed-to struct or union.
      const Type* t = typeOf(text.substr(baseStart, baseEnd - baseStart), context);
      if (t->kind == TypeKind::Pointer) t = t->target;
      if (t != nullptr && (t->kind == TypeKind::Struct || t->kind == TypeKind::Union)) {
        for (const Member& m : t->members) {
          if (starts(m.name)) c.candidates.push_back(m.name);
        }
      }
    } catch (const std::exception&) {
      // Nothing to offer for a base that does not evaluate.
    }
    return c;
  }
  // Otherwise any name visible in the context's scope that starts with the prefix.
  c.candidates = context.symbols.namesStartingWith(prefix, context.scope);
  return c;
}

}  // namespace icdclient
