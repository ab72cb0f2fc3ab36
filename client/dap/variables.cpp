/*
 * Answers the DAP scopes, variables, evaluate, setVariable and setExpression requests by building
 * expression texts and running them through the icdclient evaluator. Each row that is listed
 * records the expression behind it in rows_, keyed by its parent reference and its name, so a
 * later write targets exactly that expression. Expandable values get a reference to a Node that
 * holds the expression and its scope. forget clears the nodes, rows and cached function, which
 * lets reference numbering restart at kFirstValue. Each request clears wrote_, and watch_ points
 * at it so an evaluation can record that it wrote.
 */
#include "client/dap/variables.h"

#include <algorithm>
#include <cctype>

#include "client/dap/request_args.h"
#include "client/value_format.h"

namespace icddap {

using icdclient::EvalError;
using icdclient::Function;
using icdclient::Storage;
using icdclient::Type;
using icdclient::TypeKind;
using icdclient::Value;
using icdclient::Variable;

namespace {

// The scopes have fixed references; the parts of values get theirs from
// kFirstValue on, anew at each stop.
constexpr long kLocals = 1;
constexpr long kGlobals = 2;
constexpr long kRegisters = 3;
constexpr long kPeripherals = 4;
// References 1 to 4 are the fixed scopes; value references count up from 100, so the two ranges
// never meet.
constexpr long kFirstValue = 100;
// Most elements of an array one answer lists (the editor pages bigger
// arrays by itself, by indexedVariables).
constexpr uint32_t kMaxElements = 10000;
// Elements an array's one-line summary shows.
constexpr size_t kSummaryElements = 100;

struct RegisterRow {
  const char* name;
  const char* dollar;
};
// Table order is the order registers are listed; the dollar names serve as each row's evaluateName
// and as the expression a write goes through.
constexpr RegisterRow kRegisterRows[] = {{"R0", "$r0"}, {"R1", "$r1"}, {"R2", "$r2"},   {"R3", "$r3"},
                                         {"R4", "$r4"}, {"R5", "$r5"}, {"R6", "$r6"},   {"R7", "$r7"},
                                         {"PSW", "$psw"}, {"PCH", "$pch"}, {"PC", "$pc"}};

// Hex is chosen only when format is an object whose hex field is true.
bool wantsHex(const json& args) {
  return args.contains("format") && args["format"].is_object() && args["format"].value("hex", false);
}

// An expression as the left part of a longer one: as it is when it is a
// name or a chain of members and elements, else in parentheses.
std::string operand(const std::string& expression) {
  // "s.a[2]" stays as it is, while "p+1" becomes "(p+1)", so appending "[0]" gives "(p+1)[0]" and
  // not "p+1[0]".
  const bool plain = std::all_of(expression.begin(), expression.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '[' || c == ']' || c == '$' ||
           c == ':';
  });
  return plain ? expression : "(" + expression + ")";
}

bool expandable(const Value& v) {
  const Type* t = v.type;
  // Values held in code are never expandable; pointers are expandable only when they are data
  // pointers to a non-void target of nonzero size.
  if (t == nullptr || v.where == Value::Where::Code) return false;
  switch (t->kind) {
    case TypeKind::Struct:
    case TypeKind::Union: return !t->members.empty();
    case TypeKind::Array: return t->count != 0;
    case TypeKind::Pointer:
      return !t->codePointer && t->target != nullptr && t->target->kind != TypeKind::Void && t->target->size != 0;
    default: return false;
  }
}

bool pointsToAggregate(const Type* t) {
  return t->kind == TypeKind::Pointer && t->target != nullptr &&
         (t->target->kind == TypeKind::Struct || t->target->kind == TypeKind::Union);
}

// The register a bare name means when no symbol has it: "r1", "PC".
std::string registerAlias(const std::string& expression, const icdclient::ProgramSymbols& symbols,
                          const Function* scope) {
  std::string lower;
  for (char c : expression) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const auto& names = icdclient::registerNames();
  // Text that is no register name is returned unchanged; a variable, function or enumerator of the
  // same name wins over the register, so "r1" becomes "$r1" only when no symbol is called r1.
  if (std::find(names.begin(), names.end(), lower) == names.end()) return expression;
  if (symbols.findVariable(expression, scope) != nullptr || symbols.findFunction(expression) != nullptr ||
      symbols.findEnumerator(expression) != nullptr) {
    return expression;
  }
  return "$" + lower;
}

std::string trimmed(const std::string& text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  return text.substr(begin, end - begin);
}

}  // namespace

VariablesView::VariablesView(const icdclient::ProgramSymbols& symbols, Access access)
    : symbols_(symbols), access_(std::move(access)) {
  // watch_ is wired to wrote_ once here, and every context built later reuses it.
  watch_.wrote = &wrote_;
}

void VariablesView::forget() {
  function_.reset();
  nodes_.clear();
  byExpression_.clear();
  rows_.clear();
}

const Function* VariablesView::function() {
  if (!function_) {
    const std::optional<uint32_t> pc = access_.pc();
    // The optional caches a null result as well, so the pc is looked up once until forget; a
    // missing pc gives no function.
    function_ = pc ? symbols().functionAt(*pc) : nullptr;
  }
  return *function_;
}

icdclient::EvalContext VariablesView::context(const Function* scope) {
  watch_.inner = access_.target();
  // With no target, the context is built without watch_; assign relies on this to detect a running
  // target.
  return icdclient::EvalContext(symbols(), watch_.inner != nullptr ? &watch_ : nullptr, scope);
}

int VariablesView::reference(Node node) {
  const auto key = std::make_pair(node.expression, node.scope);
  // The same expression in the same scope always returns its first number; the first new node gets
  // 100 and the next 101.
  if (const auto it = byExpression_.find(key); it != byExpression_.end()) return it->second;
  const int ref = static_cast<int>(kFirstValue + static_cast<long>(nodes_.size()));
  nodes_.push_back(std::move(node));
  byExpression_.emplace(key, ref);
  return ref;
}

const VariablesView::Node* VariablesView::node(long reference) const {
  static const Node kScopes[] = {{Node::Kind::Locals, "", nullptr},
                                 {Node::Kind::Globals, "", nullptr},
                                 {Node::Kind::Registers, "", nullptr},
                                 {Node::Kind::Peripherals, "", nullptr}};
  // Scope references return static nodes; value references index nodes_; anything else returns
  // null.
  if (reference >= kLocals && reference <= kPeripherals) return &kScopes[reference - kLocals];
  if (reference >= kFirstValue && reference - kFirstValue < static_cast<long>(nodes_.size())) {
    return &nodes_[static_cast<size_t>(reference - kFirstValue)];
  }
  return nullptr;
}

json VariablesView::scopes(const json& /*args*/) {
  const auto scope = [](const char* name, long ref, const char* hint) {
    json s{{"name", name}, {"variablesReference", ref}, {"expensive", false}};
    if (hint != nullptr) s["presentationHint"] = hint;
    return s;
  };
  json list = json::array();
  const Function* f = function();
  // Locals appears only when the stopped function is known and has parameters or locals;
  // Peripherals appears only when some variable is an equate.
  if (f != nullptr && (!f->parameters.empty() || !f->locals.empty())) {
    list.push_back(scope("Locals", kLocals, "locals"));
  }
  list.push_back(scope("Globals", kGlobals, nullptr));
  list.push_back(scope("Registers", kRegisters, "registers"));
  const auto& all = symbols().variables();
  if (std::any_of(all.begin(), all.end(), [](const Variable& v) { return v.storage == Storage::Equate; })) {
    list.push_back(scope("Peripherals", kPeripherals, nullptr));
  }
  return json{{"scopes", list}};
}

json VariablesView::itemOf(const std::string& name, const Row& row, const Value& value, bool hex) {
  icdclient::FormatOptions options;
  // Register-view rows use format 'z'; other rows use 'x' when hex is asked for, otherwise the
  // default format.
  options.format = row.registerView ? 'z' : hex ? 'x' : 0;
  options.pointerType = false;
  options.maxElements = kSummaryElements;
  json out{{"name", name},
           {"value", icdclient::formatValue(value, symbols(), options)},
           {"type", icdclient::typeName(value.type)},
           {"evaluateName", row.expression},
           {"variablesReference", 0}};
  if (expandable(value)) {
    out["variablesReference"] = reference(Node{Node::Kind::Value, row.expression, row.scope});
    // indexedVariables tells the editor how many elements there are, so it can page through them
    // with start and count.
    if (value.type->kind == TypeKind::Array) out["indexedVariables"] = value.type->count;
  }
  if (value.type->kind == TypeKind::Pointer && !value.type->codePointer) {
    if (const std::optional<int64_t> address = value.toInteger()) {
      // A pointer's reference is its target address masked to 16 bits, so 0x12345 gives "0x2345";
      // other values in memory, bit fields excepted, refer to their own address.
      out["memoryReference"] = icddap::hex(static_cast<uint32_t>(*address & 0xFFFF), 4);
    }
  } else if (value.where == Value::Where::Memory && value.bitWidth == 0) {
    out["memoryReference"] = icddap::hex(value.address, 4);
  }
  return out;
}

json VariablesView::item(long parent, const std::string& name, const Row& row, bool hex) {
  // The row is recorded before evaluating, so a row whose read fails can still be written through
  // setVariable.
  rows_[{parent, name}] = row;
  try {
    return itemOf(name, row, icdclient::evaluate(row.expression, context(row.scope)), hex);
  } catch (const EvalError& e) {
    return json{{"name", name},
                {"value", std::string("<") + e.what() + ">"},
                {"evaluateName", row.expression},
                {"variablesReference", 0}};
  }
}

json VariablesView::registers(long reference) {
  const icdclient::Registers regs = access_.registers();
  json list = json::array();
  for (const RegisterRow& r : kRegisterRows) {
    const std::string name = r.name;
    // R0 to R7 are indexed by the digit in the name, so "R5" reads regs.r[5]; PC is shown with 4
    // hex digits and the others with 2.
    const uint32_t value = name == "PC" ? regs.pc : name == "PSW" ? regs.psw : name == "PCH" ? regs.pch
                                                                                               : regs.r[name[1] - '0'];
    rows_[{reference, name}] = Row{r.dollar, nullptr, true};
    list.push_back({{"name", name},
                    {"value", hex(value, name == "PC" ? 4 : 2)},
                    {"type", name == "PC" ? "program address" : "unsigned char"},
                    {"evaluateName", r.dollar},
                    {"variablesReference", 0}});
  }
  return list;
}

json VariablesView::variables(const json& args) {
  wrote_ = false;
  const long ref = jsonInteger(args, "variablesReference", 0);
  const bool hex = wantsHex(args);
  const Node* n = node(ref);
  // An unknown or stale reference gets an empty list, not an error.
  if (n == nullptr) return json{{"variables", json::array()}};
  json list = json::array();
  switch (n->kind) {
    case Node::Kind::Locals:
      if (const Function* f = function()) {
        for (const auto* group : {&f->parameters, &f->locals}) {
          for (const Variable* v : *group) list.push_back(item(ref, v->name, Row{v->name, f}, hex));
        }
      }
      break;
    case Node::Kind::Globals:
      for (const Variable& v : symbols().variables()) {
        if (v.function != nullptr || v.storage == Storage::Equate) continue;
        // A second file's static of a name: by its address, its file named.
        const bool hidden = symbols().findVariable(v.name) != &v;
        list.push_back(item(ref, hidden ? v.name + " (" + v.file + ")" : v.name, Row{expressionOf(v)}, hex));
      }
      break;
    case Node::Kind::Peripherals: {
      std::vector<const Variable*> sfrs;
      for (const Variable& v : symbols().variables()) {
        if (v.storage == Storage::Equate) sfrs.push_back(&v);
      }
      // A stable sort keeps the symbol-table order among registers that share an address.
      std::stable_sort(sfrs.begin(), sfrs.end(),
                       [](const Variable* a, const Variable* b) { return a->address < b->address; });
      for (const Variable* v : sfrs) {
        list.push_back(item(ref, v->name, Row{expressionOf(*v), nullptr, true}, hex));
      }
      break;
    }
    case Node::Kind::Registers: list = registers(ref); break;
    case Node::Kind::Value: list = parts(ref, *n, args, hex); break;
  }
  return json{{"variables", list}};
}

std::string VariablesView::expressionOf(const Variable& v) const {
  // A variable that another of its name hides (an equate the object's symbol
  // of that name, a second file's static) is read by its address.
  if (symbols().findVariable(v.name) == &v || v.inRegister) return v.name;
  // A hidden variable is read by type and address, for example "{unsigned char} 0x0025"; variables
  // in registers are always read by name.
  return "{" + icdclient::typeName(v.type) + "} " + icddap::hex(v.address, 4);
}

json VariablesView::parts(long reference, const Node& node, const json& args, bool hex) {
  const icdclient::EvalContext ctx = context(node.scope);
  const std::string filter = args.value("filter", "");
  const std::string base = operand(node.expression);
  const Type* type = icdclient::typeOf(node.expression, ctx);
  json list = json::array();
  const auto add = [&](const std::string& name, const std::string& expression, const Value& v) {
    const Row row{expression, node.scope};
    rows_[{reference, name}] = row;
    list.push_back(itemOf(name, row, v, hex));
  };
  if (type->kind == TypeKind::Array) {
    if (filter == "named" || type->count == 0) return list;
    const long length = static_cast<long>(type->count);
    // start is clamped to 0..length; a count of zero or less asks for everything left, capped at
    // kMaxElements. For 25 elements, start 20 and no count give elements [20] to [24].
    const auto start = static_cast<uint32_t>(std::clamp<long>(jsonInteger(args, "start", 0), 0, length));
    const long left = std::min(type->count - start, kMaxElements);
    long count = jsonInteger(args, "count", 0);
    count = count <= 0 ? left : std::min(count, left);
    if (count == 0) return list;
    // Just the elements asked for, with one read; an array the evaluator
    // cannot slice (one held in registers) is read whole.
    std::vector<std::pair<std::string, Value>> elements;
    try {
      elements = icdclient::children(
          icdclient::evaluate(base + "[" + std::to_string(start) + "]@" + std::to_string(count), ctx),
          static_cast<size_t>(count));
    } catch (const EvalError&) {
      // The fallback evaluates start+count elements and drops the first start of them.
      elements = icdclient::children(icdclient::evaluate(node.expression, ctx), start + static_cast<size_t>(count));
      elements.erase(elements.begin(), elements.begin() + std::min<size_t>(start, elements.size()));
    }
    for (size_t i = 0; i < elements.size(); ++i) {
      const std::string index = "[" + std::to_string(start + i) + "]";
      add(index, base + index, elements[i].second);
    }
    return list;
  }
  // Only arrays have indexed children, so an indexed request on anything else gets none.
  if (filter == "indexed") return list;
  if (type->kind == TypeKind::Struct || type->kind == TypeKind::Union || pointsToAggregate(type)) {
    const bool pointer = type->kind == TypeKind::Pointer;
    // A pointer to a struct or union is dereferenced once, and its members are named through "->".
    const Value whole = icdclient::evaluate(pointer ? "*" + base : node.expression, ctx);
    for (const auto& [name, v] : icdclient::children(whole)) add(name, base + (pointer ? "->" : ".") + name, v);
    return list;
  }
  if (type->kind == TypeKind::Pointer) {
    // Any other expandable pointer gives one child, its target "*p".
    const std::string target = "*" + base;
    add(target, target, icdclient::evaluate(target, ctx));
  }
  return list;
}

json VariablesView::evaluate(const json& args) {
  wrote_ = false;
  const std::string text = trimmed(args.value("expression", ""));
  if (text.empty()) throw EvalError("no expression to evaluate");
  const Function* scope = function();
  const std::string expression = registerAlias(text, symbols(), scope);
  const Value v = icdclient::evaluate(expression, context(scope));
  icdclient::FormatOptions options;
  options.format = wantsHex(args) ? 'x' : 0;
  // pointerType is on only for the REPL context.
  options.pointerType = args.value("context", "") == "repl";
  json body{{"result", icdclient::formatValue(v, symbols(), options)},
            {"type", icdclient::typeName(v.type)},
            {"variablesReference", 0}};
  // An expression that wrote is not evaluated again by expanding it.
  if (!wrote_ && expandable(v)) {
    body["variablesReference"] = reference(Node{Node::Kind::Value, expression, scope});
    if (v.type->kind == TypeKind::Array) body["indexedVariables"] = v.type->count;
  }
  if (v.type->kind == TypeKind::Pointer && !v.type->codePointer) {
    // A pointer that yields no integer is shown as referring to 0x0000.
    body["memoryReference"] = hex(static_cast<uint32_t>(v.toInteger().value_or(0) & 0xFFFF), 4);
  } else if (v.where == Value::Where::Memory && v.bitWidth == 0) {
    body["memoryReference"] = hex(v.address, 4);
  }
  return body;
}

json VariablesView::assign(const Row& row, const std::string& valueText, bool hex) {
  const icdclient::EvalContext ctx = context(row.scope);
  // Writing needs a stopped target; without one, context() provides none.
  if (ctx.target == nullptr) throw EvalError("the target is running: pause it first");
  const std::string text = trimmed(valueText);
  if (text.empty()) throw EvalError("no value to write");
  // A number that does not fit is refused rather than cut to the variable's width.
  const Value target = icdclient::evaluate(row.expression, ctx);
  const Type* t = target.type;
  if (t->kind == TypeKind::Integer || t->kind == TypeKind::Enum || t->kind == TypeKind::Pointer) {
    const Value v = icdclient::evaluate(text, ctx);
    // The width is the bit field's width, or 8 bits per byte of size. For an unsigned char that is
    // 8 bits, which accepts -128 to 255 (both the signed and unsigned ranges) and refuses 256;
    // only integer and enum values are checked.
    const uint32_t bits = target.bitWidth != 0 ? target.bitWidth : 8 * t->size;
    const std::optional<int64_t> i =
        v.type->kind == TypeKind::Integer || v.type->kind == TypeKind::Enum ? v.toInteger() : std::nullopt;
    if (i && bits < 64 && (*i < -(int64_t{1} << (bits - 1)) || *i >= (int64_t{1} << bits))) {
      throw EvalError(text + " does not fit in " + (target.bitWidth != 0 ? "a bit field of " : "") +
                      icdclient::typeName(t) + " (" + std::to_string(-(int64_t{1} << (bits - 1))) + " to " +
                      std::to_string((int64_t{1} << bits) - 1) + ")");
    }
  }
  // The assignment is built from the two parsed trees instead of joining the texts around '=', so
  // operators in the value cannot bind into the target expression.
  auto assignment = std::make_unique<icdclient::ExprNode>();
  assignment->kind = icdclient::ExprNode::Kind::Assign;
  assignment->a = icdclient::parseExpression(row.expression);
  assignment->b = icdclient::parseExpression(text);
  icdclient::evaluate(*assignment, ctx);
  // What the target holds now.
  const json shown = itemOf("", row, icdclient::evaluate(row.expression, ctx), hex);
  json body{{"value", shown["value"]}, {"type", shown["type"]}, {"variablesReference", shown["variablesReference"]}};
  if (shown.contains("memoryReference")) body["memoryReference"] = shown["memoryReference"];
  if (shown.contains("indexedVariables")) body["indexedVariables"] = shown["indexedVariables"];
  return body;
}

json VariablesView::setVariable(const json& args) {
  wrote_ = false;
  const long ref = jsonInteger(args, "variablesReference", 0);
  const std::string name = args.value("name", "");
  auto row = rows_.find({ref, name});
  if (row == rows_.end() && node(ref) != nullptr) {
    // A row not listed since the stop: the list says what the name means.
    variables(json{{"variablesReference", ref}});
    row = rows_.find({ref, name});
  }
  if (row == rows_.end()) throw EvalError("no variable \"" + name + "\" here; the view may be out of date");
  return assign(row->second, args.value("value", ""), wantsHex(args));
}

json VariablesView::setExpression(const json& args) {
  wrote_ = false;
  const Function* scope = function();
  const std::string expression = registerAlias(trimmed(args.value("expression", "")), symbols(), scope);
  if (expression.empty()) throw EvalError("no expression to write to");
  // A target that starts with '$' is treated as a register row for formatting.
  return assign(Row{expression, scope, expression[0] == '$'}, args.value("value", ""), wantsHex(args));
}

}  // namespace icddap
