// The C types of the debugged program, as both front ends show them: scalars
// with their sizes and signedness, pointers, arrays, structs and unions with
// their members' offsets, enums with their names, functions. A TypeTable owns
// every type and hands out stable pointers; derived types are made once per
// shape. Sizes the object does not state come from a TypeLayout.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "objlib/coff_types.h"

namespace icdclient {

/// Sizes and byte order of the target's C types (defaults: 16-bit int,
/// 32-bit long, 2-byte data pointers, low byte first).
using TypeLayout = m16::coff::type_layout;

/// Largest type the debugger reads: all of data memory.
constexpr uint32_t kMaxTypeSize = 0x10000;

enum class TypeKind { Void, Integer, Float, Enum, Pointer, Array, Struct, Union, Function, Unknown };

struct Type;

struct Member {
  std::string name;
  const Type* type = nullptr;
  uint32_t offset = 0;  ///< bytes from the start of the struct or union
  uint32_t bitOffset = 0;  ///< bit fields: the field's lowest bit in the value read at offset
  uint32_t bitWidth = 0;  ///< bit fields: the width in bits; 0 for every other member
};

struct Enumerator {
  std::string name;
  int64_t value = 0;
};

struct Type {
  TypeKind kind = TypeKind::Unknown;
  /// Base types and tags: "int", "unsigned char", "struct lap", "enum mode";
  /// empty for pointers, arrays and functions (typeName composes theirs).
  std::string name;
  uint32_t size = 0;  ///< in bytes
  bool isSigned = false;  ///< Integer, Float and Enum values
  bool isChar = false;  ///< plain char: shown with its character, arrays of it as strings
  bool codePointer = false;  ///< Pointer into program memory (to a function): a word address
  const Type* target = nullptr;  ///< Pointer: what it points to; Array: the element; Function: the result
  uint32_t count = 0;  ///< Array: the number of elements
  std::vector<Member> members;  ///< Struct, Union
  std::vector<Enumerator> enumerators;  ///< Enum

  bool isScalar() const {
    return kind == TypeKind::Integer || kind == TypeKind::Float || kind == TypeKind::Enum ||
           kind == TypeKind::Pointer;
  }
  /// The member of that name, or null.
  const Member* member(std::string_view memberName) const;
  /// The enumerator's name of a value, or null.
  const Enumerator* enumerator(int64_t value) const;
};

/// The C spelling of a type: "unsigned char [4]", "struct lap *",
/// "unsigned char (*)[4]", "void (*)()".
std::string typeName(const Type* type);

/// A declaration of name with a type: "unsigned char seen[4]", "struct lap *p".
std::string declaration(const Type* type, const std::string& name);

/// What gdb's ptype shows: a struct, union or enum (also behind pointers and
/// arrays) with its members, one a line ("struct point {\n    int x;\n    int
/// y;\n} *"); other types as typeName gives them.
std::string typeDefinition(const Type* type);

class TypeTable {
 public:
  explicit TypeTable(const TypeLayout& layout = {});
  TypeTable(const TypeTable&) = delete;
  TypeTable& operator=(const TypeTable&) = delete;

  const TypeLayout& layout() const { return layout_; }

  /// The base type of an object's type code (TYPE_VOID, TYPE_INT, ...), or
  /// null for codes that are no scalar (struct, union, enum, unknown codes).
  const Type* scalar(uint32_t code);
  const Type* voidType() { return scalar(m16::coff::TYPE_VOID); }
  const Type* intType() { return scalar(m16::coff::TYPE_INT); }
  /// A pointer to target; into program memory when target is a function.
  const Type* pointerTo(const Type* target);
  /// An array of count elements, or null when the element has no size or
  /// the array would exceed kMaxTypeSize.
  const Type* arrayOf(const Type* element, uint32_t count);
  const Type* functionReturning(const Type* result);
  /// A type the object describes badly: its bytes, shown as such.
  const Type* unknown(uint32_t size);
  /// A new struct, union or enum, filled by the caller.
  Type* addTag(TypeKind kind, std::string name);

 private:
  Type* add(Type type);

  TypeLayout layout_;
  std::deque<Type> types_;
  std::map<uint32_t, const Type*> scalars_;
  std::map<std::tuple<TypeKind, const Type*, uint32_t>, const Type*> derived_;
};

}  // namespace icdclient
