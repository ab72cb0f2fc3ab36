/*
 * Implements the type queries and the TypeTable that builds types. typeName, declaration and
 * typeDefinition all go through one recursive declarator builder, which walks target links outward
 * from a name, adding '*', '[n]' and '()' and parentheses where C precedence needs them. TypeTable
 * keeps every Type in a deque, so pointers it returns stay valid as more are added. It caches
 * scalars by code and derived types by kind, target and count, so each shape is made once and
 * compares equal by pointer.
 */
#include "client/types.h"

#include <limits>

namespace icdclient {

namespace coff = m16::coff;

// Linear search; with duplicate names the first member in declaration order wins.
const Member* Type::member(std::string_view memberName) const {
  for (const Member& m : members) {
    if (m.name == memberName) return &m;
  }
  return nullptr;
}

// With several enumerators of one value, the first one listed wins.
const Enumerator* Type::enumerator(int64_t value) const {
  for (const Enumerator& e : enumerators) {
    if (e.value == value) return &e;
  }
  return nullptr;
}

namespace {

// Wraps a declarator around the inner text, from the outermost level in.
std::string declarator(const Type* type, std::string inner, int depth) {
  // The depth limit of 64 ends the recursion, so a chain of target links that never ends still
  // returns.
  if (type == nullptr || depth > 64) return "?" + (inner.empty() ? "" : " " + inner);
  switch (type->kind) {
    case TypeKind::Pointer: {
      inner = "*" + inner;
      const TypeKind target = type->target != nullptr ? type->target->kind : TypeKind::Void;
      // [] and () bind tighter than *, so a pointer to an array needs parentheses: for a pointer
      // to int[4], inner goes "*", "(*)", then the array adds "[4]", giving "int (*)[4]".
      if (target == TypeKind::Array || target == TypeKind::Function) inner = "(" + inner + ")";
      return declarator(type->target, inner, depth + 1);
    }
    case TypeKind::Array:
      // Suffixes are appended as the recursion goes inward, so an array of 2 arrays of 3 ints
      // named a reads "a[2][3]".
      return declarator(type->target, inner + "[" + std::to_string(type->count) + "]", depth + 1);
    case TypeKind::Function:
      return declarator(type->target, inner + "()", depth + 1);
    default:
      // Base types and tags end the recursion and put their name in front, e.g. "struct lap"
      // before "*p".
      return inner.empty() ? type->name : type->name + " " + inner;
  }
}

}  // namespace

std::string typeName(const Type* type) { return declarator(type, "", 0); }

std::string declaration(const Type* type, const std::string& name) { return declarator(type, name, 0); }

std::string typeDefinition(const Type* type) {
  // The base type under the pointers, arrays and functions.
  const Type* base = type;
  // The loop follows target links to the base, stopping after 64 steps so that it always ends.
  for (int depth = 0; base != nullptr && base->target != nullptr && depth < 64; ++depth) base = base->target;
  if (base == nullptr ||
      (base->kind != TypeKind::Struct && base->kind != TypeKind::Union && base->kind != TypeKind::Enum)) {
    return typeName(type);
  }
  std::string body = base->name + " {";
  if (base->kind == TypeKind::Enum) {
    int64_t next = 0;
    for (size_t i = 0; i < base->enumerators.size(); ++i) {
      const Enumerator& e = base->enumerators[i];
      // A value is written only where it differs from one more than the previous (starting at 0),
      // as C would assign it: values 0, 1, 5, 6 print as "A, B, C = 5, D".
      body += (i == 0 ? "" : ", ") + e.name + (e.value == next ? "" : " = " + std::to_string(e.value));
      next = e.value + 1;
    }
    body += "}";
  } else {
    body += "\n";
    for (const Member& m : base->members) {
      // Bit fields get their width after the declaration, as in "int flag : 1".
      const std::string width = m.bitWidth != 0 ? " : " + std::to_string(m.bitWidth) : "";
      body += "    " + declaration(m.type, m.name) + width + ";\n";
    }
    body += "}";
  }
  // The declarators around the base, as typeName writes them.
  const std::string whole = typeName(type);
  // typeName of the whole begins with the base's name, because declarator puts it first, so
  // cutting that prefix leaves only the declarators, e.g. " *" after "struct point {...}".
  return body + whole.substr(base->name.size());
}

TypeTable::TypeTable(const TypeLayout& layout) : layout_(layout) {}

Type* TypeTable::add(Type type) {
  types_.push_back(std::move(type));
  return &types_.back();
}

// A code whose size is 0 or over 8 returns null before the cache is written, so it is looked up
// again on every call.
const Type* TypeTable::scalar(uint32_t code) {
  if (const auto found = scalars_.find(code); found != scalars_.end()) return found->second;
  Type t;
  if (code == coff::TYPE_VOID) {
    t.kind = TypeKind::Void;
    t.name = "void";
  } else {
    const uint32_t size = coff::scalar_size(code, layout_);
    if (size == 0 || size > 8) return nullptr;
    t.kind = code == coff::TYPE_FLOAT || code == coff::TYPE_DOUBLE ? TypeKind::Float : TypeKind::Integer;
    t.name = coff::base_type_name(code);
    t.size = size;
    t.isSigned = coff::scalar_signed(code, layout_);
    t.isChar = code == coff::TYPE_CHAR;
  }
  const Type* made = add(std::move(t));
  scalars_[code] = made;
  return made;
}

const Type* TypeTable::pointerTo(const Type* target) {
  // Pointers have no count, so 0 fills that slot of the key; the target's pointer identity is the
  // shape, so two separately made tags get separate pointer types.
  const auto key = std::make_tuple(TypeKind::Pointer, target, uint32_t{0});
  if (const auto found = derived_.find(key); found != derived_.end()) return found->second;
  Type t;
  t.kind = TypeKind::Pointer;
  // Every pointer, code pointers included, takes the layout's pointer size.
  t.size = layout_.pointer_size;
  t.target = target;
  t.codePointer = target != nullptr && target->kind == TypeKind::Function;
  return derived_[key] = add(std::move(t));
}

const Type* TypeTable::arrayOf(const Type* element, uint32_t count) {
  // Sizeless elements (void, functions, size-0 unknowns) are rejected. The total is checked in 64
  // bits so that element size times count cannot wrap: a 4-byte element with count 0x40000000
  // gives 0x100000000, not 0.
  if (element == nullptr || element->size == 0 || element->kind == TypeKind::Function) return nullptr;
  if (uint64_t{element->size} * count > kMaxTypeSize) return nullptr;
  const auto key = std::make_tuple(TypeKind::Array, element, count);
  if (const auto found = derived_.find(key); found != derived_.end()) return found->second;
  Type t;
  t.kind = TypeKind::Array;
  t.size = element->size * count;
  t.target = element;
  t.count = count;
  return derived_[key] = add(std::move(t));
}

const Type* TypeTable::functionReturning(const Type* result) {
  const auto key = std::make_tuple(TypeKind::Function, result, uint32_t{0});
  if (const auto found = derived_.find(key); found != derived_.end()) return found->second;
  Type t;
  t.kind = TypeKind::Function;
  t.target = result;
  return derived_[key] = add(std::move(t));
}

const Type* TypeTable::unknown(uint32_t size) {
  // Clamping before the lookup makes every oversized request share the one kMaxTypeSize entry.
  if (size > kMaxTypeSize) size = kMaxTypeSize;
  const auto key = std::make_tuple(TypeKind::Unknown, static_cast<const Type*>(nullptr), size);
  if (const auto found = derived_.find(key); found != derived_.end()) return found->second;
  Type t;
  t.kind = TypeKind::Unknown;
  t.name = "<unknown type>";
  t.size = size;
  return derived_[key] = add(std::move(t));
}

// Tags are not cached: each call makes a new type, even for a name already added.
Type* TypeTable::addTag(TypeKind kind, std::string name) {
  Type t;
  t.kind = kind;
  t.name = std::move(name);
  return add(std::move(t));
}

}  // namespace icdclient
