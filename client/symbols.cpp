/*
 * Builds the debugger's tables of types, tags, enumerators, functions and variables from a COFF
 * object's symbol list. load runs a Loader that reads the tags, then their members, then the
 * functions and variables, storing the records in ProgramSymbols and indexing them by name and by
 * address. Later lookups resolve a name by scope and rank, map code and data addresses to the
 * function or variable holding them, and build types from parsed type names. addEquate adds a
 * one-byte variable only for a name no non-local variable holds.
 */
#include "client/symbols.h"

#include <algorithm>
#include <set>

#include "objlib/coff_format.h"
#include "objlib/coff_reader.h"

namespace icdclient {

namespace coff = m16::coff;

namespace {

// The auxiliary entry that describes a symbol's type: its first entry whose
// bytes the reader keeps.
const m16::coff_aux* typeAux(const m16::coff_symbol* s) {
  // A symbol may carry several auxiliary entries; only the first raw one is taken as the type
  // entry, and a symbol without one yields null.
  for (const m16::coff_aux* a = s->aux; a != nullptr; a = a->next) {
    if (coff::aux_kind_is_raw(a->kind)) return a;
  }
  return nullptr;
}

uint32_t le16(const m16::coff_aux* a, uint32_t offset) {
  // A null entry reads as 0, so the size, dimensions and tag index of a symbol without type bytes
  // all come out 0; bytes 0x34, 0x12 give 0x1234.
  if (a == nullptr) return 0;
  return a->bytes[offset] | uint32_t{a->bytes[offset + 1]} << 8;
}

uint32_t le32(const m16::coff_aux* a, uint32_t offset) {
  // Two little-endian halves: bytes 78 56 34 12 give 0x12345678.
  return le16(a, offset) | le16(a, offset + 2) << 16;
}

std::string baseName(std::string_view path) {
  // Both slash kinds separate, so "src\main.c" and "src/main.c" both give "main.c"; a name without
  // a slash is kept whole.
  const size_t slash = path.find_last_of("/\\");
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

bool isTagClass(uint8_t c) {
  return c == coff::CLASS_STRUCT_TAG || c == coff::CLASS_UNION_TAG || c == coff::CLASS_ENUM_TAG;
}

bool isDataSection(const m16::coff_symbol* s) {
  // Only symbols in a section flagged as data or bss count, and a symbol with no section never
  // does.
  return s->section != nullptr && (s->section->flags & (coff::SECTION_DATA | coff::SECTION_BSS)) != 0;
}

TypeKind tagKind(uint8_t storageClass) {
  // Any class other than a struct or union tag maps to Enum, so callers pass only tag classes.
  return storageClass == coff::CLASS_STRUCT_TAG  ? TypeKind::Struct
         : storageClass == coff::CLASS_UNION_TAG ? TypeKind::Union
                                                 : TypeKind::Enum;
}

const char* tagWord(TypeKind kind) {
  return kind == TypeKind::Struct ? "struct" : kind == TypeKind::Union ? "union" : "enum";
}

}  // namespace

// Reads one object in three passes over its symbols: the tags (as empty
// types, so that members may refer to any tag, themselves included, without
// recursion), the members of each tag, then functions and variables.
class ProgramSymbols::Loader {
 public:
  // guard ends the walk after number_of_symbols + 1 entries even if the links run longer or loop.
  // Unnamed entries are dropped here and never seen by the passes.
  Loader(ProgramSymbols& symbols, const m16::coff_object& object) : p_(symbols), object_(object) {
    uint32_t guard = 0;
    for (const m16::coff_symbol* s = object.first_symbol; s != nullptr && guard <= object.number_of_symbols;
         s = s->next, ++guard) {
      if (s->name != nullptr) list_.push_back(s);
    }
  }

  // The order is needed: members name their tags by index, so every tag must exist first, and
  // variables' types need the sizes that readMembers' finish fills in.
  void run() {
    readTags();
    readMembers();
    readVariables();
  }

 private:
  TypeTable& types() { return p_.types_; }

  void readTags() {
    for (const m16::coff_symbol* s : list_) {
      if (!isTagClass(s->storage_class)) continue;
      const TypeKind kind = tagKind(s->storage_class);
      // An empty name or one starting with '.' is anonymous: it is titled like "struct {...}" and
      // kept out of p_.tags_, so it cannot be found by name, though tags_ still maps it by index.
      const bool anonymous = s->name[0] == '.' || s->name[0] == '\0';
      Type* t = types().addTag(kind, std::string(tagWord(kind)) + (anonymous ? " {...}" : " " + std::string(s->name)));
      // The size is clamped to kMaxTypeSize; a 0 means not given and is filled in by finish.
      t->size = std::min(le16(typeAux(s), coff::AUX_SIZE), kMaxTypeSize);
      // Keyed by the symbol's table number, the index a member's auxiliary entry uses to name its
      // tag.
      tags_[s->number] = t;
      if (!anonymous) p_.tags_.emplace(std::make_pair(kind, std::string(s->name)), t);
    }
  }

  void readMembers() {
    Type* current = nullptr;
    for (const m16::coff_symbol* s : list_) {
      const uint8_t c = s->storage_class;
      if (isTagClass(c)) {
        finish(current, nullptr);
        // A new tag closes any tag still open without an end entry; at() finds it because readTags
        // added every tag symbol of the same list.
        current = tags_.at(s->number);
        continue;
      }
      // Symbols outside a tag's member run are ignored in this pass.
      if (current == nullptr) continue;
      if (c == coff::CLASS_END_OF_STRUCT) {
        finish(current, s);
        current = nullptr;
      } else if (current->kind == TypeKind::Enum && c == coff::CLASS_ENUM_MEMBER) {
        current->enumerators.push_back({s->name, static_cast<int32_t>(s->value)});
      } else if (current->kind != TypeKind::Enum && (c == coff::CLASS_STRUCT_MEMBER || c == coff::CLASS_UNION_MEMBER ||
                                                     c == coff::CLASS_BIT_FIELD)) {
        current->members.push_back(member(s));
      } else {
        finish(current, nullptr);
        current = nullptr;
      }
    }
    // The last tag in the list may have no end entry.
    finish(current, nullptr);
  }

  Member member(const m16::coff_symbol* s) {
    Member m;
    m.name = s->name;
    m.type = decode(s);
    if (s->storage_class != coff::CLASS_BIT_FIELD) {
      m.offset = s->value;
      return m;
    }
    // A bit field: its value counts bits from the start of the struct, its
    // width is the entry's size. One that cannot fit its type is shown as
    // the byte that holds its first bit.
    const uint32_t width = le16(typeAux(s), coff::AUX_SIZE);
    // The bit count splits into bytes and bits: 13 gives byte 1, bit 5.
    m.offset = s->value / 8;
    m.bitOffset = s->value % 8;
    m.bitWidth = width;
    // The field falls back to one unknown byte for a width of 0 or over 32, a type that is not a
    // non-pointer scalar, or bits running past the type: 6 bits at bit 5 of a one-byte type need
    // 11 > 8.
    if (width == 0 || width > 32 || !m.type->isScalar() || m.type->kind == TypeKind::Pointer ||
        m.bitOffset + width > 8 * m.type->size) {
      m.type = types().unknown(1);
      m.bitOffset = m.bitWidth = 0;
    }
    return m;
  }

  // Completes a tag when its members end: a size the tag does not give comes
  // from its ".eos", else from its members.
  void finish(Type* tag, const m16::coff_symbol* eos) {
    if (tag == nullptr) return;
    if (tag->kind == TypeKind::Enum) {
      // An enum whose size is not 1 to 8 takes the layout's int size.
      if (tag->size == 0 || tag->size > 8) tag->size = p_.layout().int_size;
      // Signed exactly when some enumerator is negative.
      tag->isSigned = std::any_of(tag->enumerators.begin(), tag->enumerators.end(),
                                  [](const Enumerator& e) { return e.value < 0; });
      // The constants become name lookups for findEnumerator.
      for (const Enumerator& e : tag->enumerators) p_.enumerators_.emplace(e.name, EnumConstant{tag, e.value});
      return;
    }
    // A struct or union's size comes from its own entry first, then its ".eos" value, then the
    // extent of its members.
    if (tag->size == 0 && eos != nullptr) tag->size = std::min(eos->value, kMaxTypeSize);
    if (tag->size == 0) {
      uint64_t size = 0;
      // The furthest member end wins, counted in 64 bits so offset plus size cannot wrap: members
      // at 0 (2 bytes) and 4 (4 bytes) give 8, and a union gets its largest member.
      for (const Member& m : tag->members) size = std::max<uint64_t>(size, uint64_t{m.offset} + m.type->size);
      tag->size = static_cast<uint32_t>(std::min<uint64_t>(size, kMaxTypeSize));
    }
  }

  // The type of a symbol: its base type (a tag by the index in its auxiliary
  // entry), then its derived levels from the innermost out; arrays take the
  // entry's dimensions, outermost first.
  const Type* decode(const m16::coff_symbol* s) {
    // Levels come outermost first, so the loop below applies them from the back.
    const std::vector<uint32_t> levels = coff::split_derived(s->derived_type, object_.new_format);
    const m16::coff_aux* aux = typeAux(s);
    const uint32_t auxSize = le16(aux, coff::AUX_SIZE);
    // What an undecodable symbol becomes: an unknown of the entry's size, or one byte.
    const Type* unknown = types().unknown(auxSize != 0 ? auxSize : 1);
    const Type* t = nullptr;
    switch (s->type) {
      case coff::TYPE_STRUCT:
      case coff::TYPE_UNION:
      case coff::TYPE_ENUM: {
        // The tag is looked up by the index in the entry; a missing tag or one of another kind
        // leaves t null, and the symbol reads as unknown.
        const auto found = aux != nullptr ? tags_.find(le32(aux, coff::AUX_TAG_INDEX)) : tags_.end();
        const TypeKind wanted = s->type == coff::TYPE_STRUCT  ? TypeKind::Struct
                                : s->type == coff::TYPE_UNION ? TypeKind::Union
                                                              : TypeKind::Enum;
        if (found != tags_.end() && found->second->kind == wanted) t = found->second;
        break;
      }
      case coff::TYPE_NULL:
        // No type: a plain data label is one byte; what it points to is void.
        t = levels.empty() ? types().scalar(coff::TYPE_UNSIGNED_CHAR) : types().voidType();
        break;
      default:
        t = types().scalar(s->type);
        break;
    }
    if (t == nullptr) return unknown;
    size_t arrays = 0;
    // The array levels are counted first, since the loop runs innermost first but the entry lists
    // dimensions outermost first. For int a[2][3], the inner level takes slot 1 (3) and the outer
    // takes slot 0 (2).
    for (const uint32_t level : levels) arrays += level == coff::DERIVED_ARRAY ? 1 : 0;
    for (size_t i = levels.size(); i-- > 0;) {
      switch (levels[i]) {
        case coff::DERIVED_POINTER:
          t = types().pointerTo(t);
          break;
        case coff::DERIVED_FUNCTION:
          t = types().functionReturning(t);
          break;
        case coff::DERIVED_ARRAY: {
          --arrays;  // this level's position among the array levels, outermost 0
          // Array levels beyond the entry's dimension slots get count 0.
          uint32_t count = arrays < coff::AUX_MAX_DIMENSIONS ? le16(aux, coff::AUX_DIMENSIONS + 2 * arrays) : 0;
          // Only the outermost level may take its count from the total size: with no dimension, 16
          // bytes of 1-byte chars give 16.
          if (count == 0 && i == 0 && t->size != 0) count = auxSize / t->size;
          t = types().arrayOf(t, count);
          // arrayOf can refuse, and then the whole symbol reads as unknown.
          if (t == nullptr) return unknown;
          break;
        }
        default:
          // Any other derived code makes the whole type unknown.
          return unknown;
      }
    }
    return t;
  }

  void readVariables() {
    Function* function = nullptr;  // the function whose parameters or scope may follow
    bool inScope = false;  // between its ".bf" and ".ef"
    bool parametersOpen = false;  // right behind the function's symbol, before ".bf"
    std::string file;
    for (const m16::coff_symbol* s : list_) {
      const uint8_t c = s->storage_class;
      const std::string_view name = s->name;
      if (c == coff::CLASS_FILE) {
        const m16::coff_aux* a = s->aux;
        // A file symbol names the source of the symbols that follow. Its auxiliary file name is
        // preferred over the symbol's own, and only the base name is kept.
        file = baseName(a != nullptr && a->kind == coff::AUX_FILE && a->file != nullptr ? a->file : s->name);
        continue;
      }
      if (c == coff::CLASS_FUNCTION) {
        // ".bf" opens a scope only after a function symbol, and ".ef" closes it and forgets the
        // function; any function-class symbol ends a parameter run.
        if (name == ".bf" && function != nullptr) inScope = true;
        if (name == ".ef") {
          inScope = false;
          function = nullptr;
        }
        parametersOpen = false;
        continue;
      }
      // These classes were read in the earlier passes or name no storage.
      if (c == coff::CLASS_BLOCK || isTagClass(c) || c == coff::CLASS_STRUCT_MEMBER || c == coff::CLASS_UNION_MEMBER ||
          c == coff::CLASS_ENUM_MEMBER || c == coff::CLASS_BIT_FIELD || c == coff::CLASS_END_OF_STRUCT ||
          c == coff::CLASS_TYPEDEF || c == coff::CLASS_SECTION) {
        continue;
      }
      const std::vector<uint32_t> levels = coff::split_derived(s->derived_type, object_.new_format);
      // A symbol whose outermost level is a function is a function whatever its class; it starts a
      // parameter run and closes any scope.
      if (!levels.empty() && levels.front() == static_cast<uint32_t>(coff::DERIVED_FUNCTION)) {
        function = addFunction(s, file);
        inScope = false;
        parametersOpen = true;
        continue;
      }
      // Unnamed and dot-named symbols are skipped.
      if (name.empty() || name[0] == '.') continue;
      const bool parameter = c == coff::CLASS_ARGUMENT || c == coff::CLASS_REGISTER_PARAMETER;
      const bool scoped = function != nullptr && (inScope || (parametersOpen && parameter));
      // The first symbol that is not a parameter closes the run, so later arguments outside a
      // scope are handled as globals and filtered below.
      if (!parameter) parametersOpen = false;
      Variable v;
      v.name = s->name;
      v.file = file;
      if (scoped) {
        if (c == coff::CLASS_EXTERNAL) continue;  // a declaration of a global
        v.function = function;
        v.storage = parameter ? Storage::Parameter : c == coff::CLASS_STATIC ? Storage::Static : Storage::Local;
        v.inRegister = c == coff::CLASS_REGISTER || c == coff::CLASS_REGISTER_PARAMETER;
        // A register variable must name one of registers 0 to 7, and a memory one must lie in a
        // data section or be absolute; otherwise it is dropped.
        if (v.inRegister ? s->value > 7 : !(isDataSection(s) || s->section_number == coff::SECTION_ABSOLUTE)) continue;
      } else {
        // Outside a function, only external or static symbols in a data section become variables.
        if (!isDataSection(s) || (c != coff::CLASS_EXTERNAL && c != coff::CLASS_STATIC)) continue;
        v.storage = c == coff::CLASS_EXTERNAL ? Storage::Global : Storage::FileStatic;
      }
      v.address = s->value;
      v.type = decode(s);
      const Variable* added = p_.addVariable(std::move(v));
      // Scoped variables are also listed on their function in symbol order, parameters apart from
      // locals; findVariable searches those lists before anything else.
      if (added->function != nullptr) {
        (added->storage == Storage::Parameter ? function->parameters : function->locals).push_back(added);
      }
    }
  }

  Function* addFunction(const m16::coff_symbol* s, const std::string& file) {
    Function f;
    f.name = s->name;
    f.address = s->value;
    f.global = s->storage_class == coff::CLASS_EXTERNAL;
    f.file = file;
    for (const m16::coff_aux* a = s->aux; a != nullptr; a = a->next) {
      // The function's size is in bytes and halved to words (0x40 bytes gives 32 words); if there
      // are several function entries, the last wins.
      if (a->kind == coff::AUX_FUNCTION) f.words = le32(a, coff::AUX_FUNCTION_SIZE) / 2;
    }
    // A function without a result type returns nothing.
    const Type* t = s->type == coff::TYPE_NULL ? nullptr : decode(s);
    // A symbol with no type, or one that decodes to something other than a function, gets a
    // function returning void.
    f.type = t != nullptr && t->kind == TypeKind::Function ? t : types().functionReturning(types().voidType());
    p_.functions_.push_back(std::move(f));
    // The maps below keep a pointer to this stored element.
    Function* added = &p_.functions_.back();
    p_.functionsByName_.emplace(added->name, added);
    p_.functionsByAddress_.emplace(added->address, added);
    return added;
  }

  // The tables being filled.
  ProgramSymbols& p_;
  const m16::coff_object& object_;
  // Named symbols in table order, walked once by each pass.
  std::vector<const m16::coff_symbol*> list_;
  std::map<uint32_t, Type*> tags_;  // by symbol-table index
};

// types_ sizes scalars and pointers by the layout.
ProgramSymbols::ProgramSymbols(const TypeLayout& layout) : types_(layout) {}

void ProgramSymbols::load(const m16::coff_object& object) { Loader(*this, object).run(); }

const Variable* ProgramSymbols::addVariable(Variable v) {
  variables_.push_back(std::move(v));
  const Variable* added = &variables_.back();
  byName_.emplace(added->name, added);
  // Every variable is found by name, but only those outside a function and not in a register go
  // into byAddress_, so variableHolding never reports a local or a register.
  if (added->function == nullptr && !added->inRegister) byAddress_.emplace(added->address, added);
  return added;
}

void ProgramSymbols::addEquate(const std::string& name, uint32_t address) {
  // A name held by any variable outside a function blocks the equate; a local of the same name
  // does not.
  const auto [first, last] = byName_.equal_range(name);
  for (auto it = first; it != last; ++it) {
    if (it->second->function == nullptr) return;
  }
  Variable v;
  v.name = name;
  v.type = types_.scalar(coff::TYPE_UNSIGNED_CHAR);
  v.storage = Storage::Equate;
  v.address = address;
  addVariable(std::move(v));
}

const Variable* ProgramSymbols::findVariable(std::string_view name, const Function* scope) const {
  // In "fn::x", x is looked up with fn as the scope, so it falls back to the global ranking like
  // any other name; an unknown fn gives null.
  if (const size_t colons = name.find("::"); colons != std::string_view::npos) {
    // function::name: a function's own symbol from anywhere.
    const Function* f = findFunction(name.substr(0, colons));
    return f != nullptr ? findVariable(name.substr(colons + 2), f) : nullptr;
  }
  if (scope != nullptr) {
    // Parameters are searched before locals, and the first match wins.
    for (const auto* list : {&scope->parameters, &scope->locals}) {
      for (const Variable* v : *list) {
        if (v->name == name) return v;
      }
    }
  }
  const auto [first, last] = byName_.equal_range(name);
  const Variable* best = nullptr;
  // Rank: global 4, file static of the scope's file 3, other file static 2, equate 1. Another
  // function's locals rank 0 and are never returned, and on a tie the first in map order stays.
  int bestRank = 0;
  for (auto it = first; it != last; ++it) {
    const Variable* v = it->second;
    int rank = 0;
    switch (v->storage) {
      case Storage::Global: rank = 4; break;
      case Storage::FileStatic: rank = scope != nullptr && v->file == scope->file ? 3 : 2; break;
      case Storage::Equate: rank = 1; break;
      default: break;
    }
    if (rank > bestRank) {
      best = v;
      bestRank = rank;
    }
  }
  return best;
}

const Function* ProgramSymbols::findFunction(std::string_view name) const {
  const auto found = functionsByName_.find(name);
  return found != functionsByName_.end() ? found->second : nullptr;
}

const Function* ProgramSymbols::functionAt(uint32_t wordAddress) const {
  // The candidate is the last function starting at or below the address, and it holds the address
  // only within its word count (at least one word): a function at 0x100 with 0x20 words covers
  // 0x100 to 0x11f.
  auto it = functionsByAddress_.upper_bound(wordAddress);
  if (it == functionsByAddress_.begin()) return nullptr;
  --it;
  const Function* f = it->second;
  return wordAddress - f->address < std::max<uint32_t>(f->words, 1) ? f : nullptr;
}

const Type* ProgramSymbols::findTag(TypeKind kind, std::string_view name) const {
  const auto found = tags_.find(std::make_pair(kind, std::string(name)));
  return found != tags_.end() ? found->second : nullptr;
}

const ProgramSymbols::EnumConstant* ProgramSymbols::findEnumerator(std::string_view name) const {
  const auto found = enumerators_.find(name);
  return found != enumerators_.end() ? &found->second : nullptr;
}

const Variable* ProgramSymbols::variableHolding(uint32_t address) const {
  auto it = byAddress_.upper_bound(address);
  if (it == byAddress_.begin()) return nullptr;
  --it;
  const Variable* v = it->second;
  // Likewise by byte size: a 2-byte int at 0x20 covers 0x20 and 0x21, and a type of size 0 still
  // covers its own address.
  return address - v->address < std::max<uint32_t>(v->type->size, 1) ? v : nullptr;
}

const Type* ProgramSymbols::resolve(const m16::coff::type_name& name, std::string& error) const {
  const Type* t = nullptr;
  if (name.base == coff::TYPE_STRUCT || name.base == coff::TYPE_UNION || name.base == coff::TYPE_ENUM) {
    const TypeKind kind = name.base == coff::TYPE_STRUCT  ? TypeKind::Struct
                          : name.base == coff::TYPE_UNION ? TypeKind::Union
                                                          : TypeKind::Enum;
    t = findTag(kind, name.tag);
    if (t == nullptr) {
      error = std::string("no ") + tagWord(kind) + " \"" + name.tag + "\" in the program";
      return nullptr;
    }
  } else {
    t = types_.scalar(name.base);
  }
  // Levels are applied from the back, innermost first, and the loop stops once a step yields null.
  for (size_t i = name.levels.size(); i-- > 0 && t != nullptr;) {
    const coff::type_level& level = name.levels[i];
    if (level.kind == coff::DERIVED_POINTER) {
      t = types_.pointerTo(t);
    } else if (level.kind == coff::DERIVED_FUNCTION) {
      t = types_.functionReturning(t);
    } else {
      t = types_.arrayOf(t, level.count);
      if (t == nullptr) error = "no array of that type can exist in data memory";
    }
  }
  // A base type the table does not know gets this message.
  if (t == nullptr && error.empty()) error = "unknown type";
  return t;
}

std::vector<std::string> ProgramSymbols::namesStartingWith(std::string_view prefix, const Function* scope) const {
  // The set merges names shared by variables, functions and enumerators and returns them sorted.
  std::set<std::string> names;
  const auto starts = [&](const std::string& s) { return s.compare(0, prefix.size(), prefix) == 0; };
  // Names with the prefix lie together from lower_bound on, so each walk stops at the first
  // mismatch; only non-local variables and the scope's own locals are offered.
  for (auto it = byName_.lower_bound(prefix); it != byName_.end() && starts(it->first); ++it) {
    if (it->second->function == nullptr || it->second->function == scope) names.insert(it->first);
  }
  for (auto it = functionsByName_.lower_bound(prefix); it != functionsByName_.end() && starts(it->first); ++it) {
    names.insert(it->first);
  }
  for (auto it = enumerators_.lower_bound(prefix); it != enumerators_.end() && starts(it->first); ++it) {
    names.insert(it->first);
  }
  return {names.begin(), names.end()};
}

}  // namespace icdclient
