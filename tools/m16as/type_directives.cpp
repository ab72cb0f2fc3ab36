/*
 * Handles the directives whose operands are raw text: .struct, .union, .enum, .member and .ends
 * build tags in the program, .type gives a data label a C type, and .param, .local and .static add
 * symbols to the open routine's scope. Each statement's raw text is split into pieces, which are
 * read as names, type names or constant values; errors go through the reporter. Layout state (the
 * open tag, the running offset and the bit-field unit) persists between calls, so a tag's members
 * must arrive between its opening directive and .ends. .type labels, scoped data addresses and
 * tags used only behind pointers are kept pending until finish, which runs once every label is
 * known.
 */
#include "tools/m16as/type_directives.h"

#include <algorithm>

#include "tools/m16as/encoder.h"

namespace m16as {

namespace {

namespace coff = m16::coff;

// One past the last data address. It caps both type sizes and scoped data addresses.
constexpr uint32_t DATA_END = 0x10000;
constexpr uint32_t MAX_TAG_SIZE = 0xFFFF;  // the object stores a tag's size in 16 bits

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// The final return is reached only for a value outside the three kinds.
const char* tag_word(program_tag::kind_t kind) {
  switch (kind) {
    case program_tag::kind_t::struct_tag: return "struct";
    case program_tag::kind_t::union_tag: return "union";
    case program_tag::kind_t::enum_tag: return "enum";
  }
  return "";
}

// Any base that is neither a struct nor a union counts as an enum.
program_tag::kind_t kind_of(uint32_t base) {
  return base == coff::TYPE_STRUCT  ? program_tag::kind_t::struct_tag
         : base == coff::TYPE_UNION ? program_tag::kind_t::union_tag
                                    : program_tag::kind_t::enum_tag;
}

std::string tag_text(const program_tag& t) { return std::string(tag_word(t.kind)) + " " + t.name; }

bool is_integer_base(uint32_t base) {
  switch (base) {
    case coff::TYPE_CHAR:
    case coff::TYPE_SHORT:
    case coff::TYPE_INT:
    case coff::TYPE_LONG:
    case coff::TYPE_ENUM:
    case coff::TYPE_UNSIGNED_CHAR:
    case coff::TYPE_UNSIGNED_SHORT:
    case coff::TYPE_UNSIGNED_INT:
    case coff::TYPE_UNSIGNED_LONG:
      return true;
    default:
      return false;
  }
}

}  // namespace

type_directives::type_directives(program& p, reporter report, evaluator evaluate)
    : p_(p), report_(std::move(report)), evaluate_(std::move(evaluate)) {}

// The raw operands split at the commas outside brackets, each trimmed.
std::vector<type_directives::piece> type_directives::split(const statement& st) const {
  std::vector<piece> pieces;
  // Empty text gives no pieces, so ".ends" passes a count of zero. "a," gives two pieces; the
  // empty second one is then reported by count.
  if (st.raw.empty()) return pieces;
  int depth = 0;
  size_t start = 0;
  // Runs one step past the end with an imagined ',' so that the last piece is flushed even inside
  // unclosed brackets. For example, "f, void (*)(int, int)" gives two pieces. Each piece's column
  // is raw_at plus its first non-blank byte.
  for (size_t i = 0; i <= st.raw.size(); ++i) {
    const char c = i < st.raw.size() ? st.raw[i] : ',';
    if (c == '(' || c == '[') ++depth;
    if ((c == ')' || c == ']') && depth > 0) --depth;
    if (c != ',' || (depth > 0 && i < st.raw.size())) continue;
    size_t first = start;
    size_t last = i;
    while (first < last && is_blank(st.raw[first])) ++first;
    while (last > first && is_blank(st.raw[last - 1])) --last;
    pieces.push_back({st.raw.substr(first, last - first),
                      {st.raw_at.line, st.raw_at.column + static_cast<uint32_t>(first)}});
    start = i + 1;
  }
  return pieces;
}

bool type_directives::count(const statement& st, const std::vector<piece>& pieces, size_t low, size_t high,
                            const char* what) {
  if (pieces.size() >= low && pieces.size() <= high) {
    for (const piece& p : pieces) {
      if (p.text.empty()) {
        report_(p.at, "missing operand");
        return false;
      }
    }
    return true;
  }
  // Too many pieces are reported at the first extra one; too few are reported at the directive's
  // name.
  report_(pieces.size() > high ? pieces[high].at : st.name_at, st.name + " takes " + what);
  return false;
}

std::optional<std::string> type_directives::name_of(const piece& p) {
  const std::string& t = p.text;
  // A name needs identifier characters with a non-digit first; R0 to R7 in either case are
  // refused.
  bool ok = !t.empty() && ((t[0] >= 'a' && t[0] <= 'z') || (t[0] >= 'A' && t[0] <= 'Z') || t[0] == '_');
  for (const char c : t) {
    ok = ok && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_');
  }
  if (!ok) {
    report_(p.at, "expected a name, not " + quoted(t));
    return std::nullopt;
  }
  if (register_number(t) >= 0) {
    report_(p.at, quoted(t) + " is a register, not a name");
    return std::nullopt;
  }
  return t;
}

std::optional<int64_t> type_directives::value_now(const piece& p, int64_t low, int64_t high, const char* what) {
  diagnostic error;
  // The piece must be one plain value expression, not an immediate, register or string. Its value
  // is computed now and must lie within low and high inclusive.
  const std::optional<operand> op = parse_operand_text(p.text, p.at, error);
  if (!op) {
    report_(error.where, error.message);
    return std::nullopt;
  }
  if (op->kind != operand_kind::value) {
    report_(p.at, std::string("expected ") + what);
    return std::nullopt;
  }
  const std::optional<int64_t> v = evaluate_(op->expr, error, true);
  if (!v) {
    report_(error.where, error.message);
    return std::nullopt;
  }
  if (*v < low || *v > high) {
    report_(p.at, std::string(what) + " " + hex_text(*v) + " is out of range (" + hex_text(low) + " to " +
                      hex_text(high) + ")");
    return std::nullopt;
  }
  return v;
}

// A type name that fills the piece; a member's may end in ": WIDTH".
std::optional<c_type> type_directives::type_of(const piece& p, bool member, uint32_t* bit_width) {
  size_t pos = 0;
  coff::type_name name;
  std::string error;
  // parse_type_name advances pos, so an error's column is the piece's start plus the offset where
  // parsing stopped.
  if (!coff::parse_type_name(p.text, pos, name, error)) {
    report_({p.at.line, p.at.column + static_cast<uint32_t>(pos)}, error);
    return std::nullopt;
  }
  std::optional<c_type> t = resolve(name, p.at);
  if (!t) return std::nullopt;
  // A ': WIDTH' suffix is accepted only for members of integer or enum types with no derived
  // levels. The width runs from 1 to the type's bits, so unsigned char allows 1 to 8. Outside
  // members, the colon is reported as unexpected text.
  if (pos < p.text.size() && p.text[pos] == ':' && member) {
    size_t start = pos + 1;
    while (start < p.text.size() && is_blank(p.text[start])) ++start;
    const piece width{p.text.substr(start), {p.at.line, p.at.column + static_cast<uint32_t>(start)}};
    if (!is_integer_base(t->base) || !t->levels.empty()) {
      report_(p.at, "a bit field needs an integer or enum type");
      return std::nullopt;
    }
    const std::optional<int64_t> w = value_now(width, 1, 8 * t->size, "bit-field width");
    if (!w) return std::nullopt;
    *bit_width = static_cast<uint32_t>(*w);
    return t;
  }
  if (pos < p.text.size()) {
    report_({p.at.line, p.at.column + static_cast<uint32_t>(pos)},
            "unexpected " + quoted(p.text.substr(pos)) + " after the type");
    return std::nullopt;
  }
  // A type without size, such as void, is refused. A pointer to one is fine, since it has the
  // pointer's size.
  if (t->size == 0) {
    report_(p.at, "a " + p.text + " takes no room; give a type with a size");
    return std::nullopt;
  }
  return t;
}

// The c_type of a type name and its size; a tag used by value must be
// complete, one behind a pointer only has to exist at the end of the source.
std::optional<c_type> type_directives::resolve(const coff::type_name& name, location at) {
  c_type t;
  t.base = name.base;
  t.tag = name.tag;
  t.levels = name.levels;
  // Counted before the loop so that the dimension limit is checked before any size is worked out.
  const size_t arrays = static_cast<size_t>(std::count_if(
      name.levels.begin(), name.levels.end(), [](const coff::type_level& l) { return l.kind == coff::DERIVED_ARRAY; }));
  if (name.levels.size() > coff::max_derived_levels(true)) {
    report_(at, "the type has more than " + std::to_string(coff::max_derived_levels(true)) + " levels");
    return std::nullopt;
  }
  if (arrays > coff::AUX_MAX_DIMENSIONS) {
    report_(at, "a type has at most " + std::to_string(coff::AUX_MAX_DIMENSIONS) + " array dimensions");
    return std::nullopt;
  }
  // By value means there are no levels or the innermost level is not a pointer. "struct s" and
  // "struct s [2]" are by value; "struct s *" is not.
  const bool by_value = name.levels.empty() || name.levels.back().kind != coff::DERIVED_POINTER;
  uint64_t size = coff::scalar_size(name.base, coff::type_layout{});
  if (!name.tag.empty()) {
    const auto found = tags_.find(name.tag);
    const char* word = tag_word(kind_of(name.base));
    if (found == tags_.end()) {
      if (by_value) {
        report_(at, std::string(word) + " " + name.tag + " is not defined (define it before this line)");
        return std::nullopt;
      }
      // A tag behind a pointer may be defined later; finish checks that it exists by the end.
      pointed_tags_.push_back({name.base, name.tag, at});
    } else {
      const program_tag& tag = p_.tags[found->second];
      if (tag.kind != kind_of(name.base)) {
        report_(at, name.tag + " is a " + tag_word(tag.kind) + ", not a " + word);
        return std::nullopt;
      }
      // A tag may not hold itself by value while it is still open, but a pointer to itself is
      // allowed.
      if (by_value && open_tag_ == found->second) {
        report_(at, tag_text(tag) + " cannot contain itself (a pointer to it can)");
        return std::nullopt;
      }
      size = tag.size;
    }
  }
  // Walks the levels from the innermost outward, so each level wraps the size of what it holds.
  // "int [2][3]" gives int size × 3 × 2. A pointer resets the size to the pointer size, whatever
  // it points to.
  for (size_t i = name.levels.size(); i-- > 0;) {
    const coff::type_level& level = name.levels[i];
    if (level.kind == coff::DERIVED_POINTER) {
      size = coff::type_layout{}.pointer_size;
    } else if (level.kind == coff::DERIVED_FUNCTION) {
      // A function level is allowed only just inside a pointer; its zero size is replaced by the
      // pointer's size at the next step.
      if (i == 0 || name.levels[i - 1].kind != coff::DERIVED_POINTER) {
        report_(at, "data cannot be a function; a pointer to one can (void (*)())");
        return std::nullopt;
      }
      size = 0;
    } else {
      if (size == 0) {
        report_(at, "the elements of an array need a size");
        return std::nullopt;
      }
      size *= level.count;
      // Checked after each multiplication, so the running size never grows past data memory before
      // the next level.
      if (size > DATA_END) {
        report_(at, "the type is larger than data memory");
        return std::nullopt;
      }
    }
  }
  t.size = static_cast<uint32_t>(size);
  return t;
}

// Any name not matched above goes to scoped() as .param, .local or .static.
void type_directives::handle(const statement& st, std::optional<size_t> open_function) {
  const std::vector<piece> pieces = split(st);
  const std::string& d = st.name;
  if (d == ".struct" || d == ".union" || d == ".enum") {
    open_tag(st, pieces);
  } else if (d == ".member") {
    member(st, pieces);
  } else if (d == ".ends") {
    close_tag(st, pieces);
  } else if (d == ".type") {
    if (!count(st, pieces, 2, 2, "a label and a type")) return;
    // The label and the type are both parsed before either is checked, so errors in both get
    // reported. The pair is held until finish, since the label may be defined later.
    const std::optional<std::string> label = name_of(pieces[0]);
    uint32_t unused = 0;
    const std::optional<c_type> t = type_of(pieces[1], false, &unused);
    if (!label || !t) return;
    const auto earlier =
        std::find_if(types_.begin(), types_.end(), [&](const pending_type& p) { return p.label == *label; });
    if (earlier != types_.end()) {
      report_(pieces[0].at, quoted(*label) + " already has a type (line " + std::to_string(earlier->at.line) + ")");
      return;
    }
    types_.push_back({*label, *t, pieces[0].at});
  } else {
    scoped(st, pieces, open_function);
  }
}

void type_directives::open_tag(const statement& st, const std::vector<piece>& pieces) {
  const bool is_enum = st.name == ".enum";
  // Tags do not nest, so a second opening directive before .ends is refused.
  if (open_tag_) {
    report_(st.name_at, st.name + " inside " + tag_text(p_.tags[*open_tag_]) + ": end that with .ends first");
    return;
  }
  if (!count(st, pieces, 1, is_enum ? 2 : 1, is_enum ? "a name and an optional size (1, 2 or 4)" : "a name")) return;
  const std::optional<std::string> name = name_of(pieces[0]);
  if (!name) return;
  program_tag tag;
  tag.kind = st.name == ".struct"  ? program_tag::kind_t::struct_tag
             : st.name == ".union" ? program_tag::kind_t::union_tag
                                   : program_tag::kind_t::enum_tag;
  tag.name = *name;
  if (is_enum) {
    // An enum defaults to the layout's int size. An explicit size of 1, 2 or 4 replaces it; 3
    // passes the range check but is refused here.
    tag.size = coff::type_layout{}.int_size;
    if (pieces.size() == 2) {
      const std::optional<int64_t> size = value_now(pieces[1], 1, 4, "enum size");
      if (!size) return;
      if (*size == 3) {
        report_(pieces[1].at, "an enum takes 1, 2 or 4 bytes");
        return;
      }
      tag.size = static_cast<uint32_t>(*size);
    }
  }
  if (const auto found = tags_.find(*name); found != tags_.end()) {
    report_(pieces[0].at, tag_text(p_.tags[found->second]) + " is already defined on line " +
                              std::to_string(tag_lines_.at(found->second).line));
    return;
  }
  // The index is taken before push_back, so it equals the new tag's position in p_.tags.
  tags_[*name] = p_.tags.size();
  tag_lines_[p_.tags.size()] = st.name_at;
  open_tag_ = p_.tags.size();
  p_.tags.push_back(std::move(tag));
  // Each tag starts its layout at offset 0 with no open bit unit and enumerators counting from 0.
  offset_ = bit_unit_size_ = bits_used_ = 0;
  next_enumerator_ = 0;
  member_failed_ = false;
}

void type_directives::close_bit_unit() {
  // Moves offset_ past the whole unit, not just its used bits. A 2-byte unit starting at 4 leaves
  // offset_ at 6.
  if (bit_unit_size_ != 0) offset_ = bit_unit_start_ + bit_unit_size_;
  bit_unit_size_ = bits_used_ = 0;
}

void type_directives::member(const statement& st, const std::vector<piece>& pieces) {
  if (!open_tag_) {
    report_(st.name_at, ".member belongs between .struct, .union or .enum and .ends");
    return;
  }
  const size_t members = p_.tags[*open_tag_].members.size();
  add_member(st, pieces);
  // A member that failed leaves the count unchanged. This marks the tag so that .ends does not
  // also report it as having no members.
  if (p_.tags[*open_tag_].members.size() == members) member_failed_ = true;
}

void type_directives::add_member(const statement& st, const std::vector<piece>& pieces) {
  program_tag& tag = p_.tags[*open_tag_];
  const bool is_enum = tag.kind == program_tag::kind_t::enum_tag;
  if (!count(st, pieces, is_enum ? 1 : 2, 2, is_enum ? "a name and an optional value" : "a name and a type")) return;
  const std::optional<std::string> name = name_of(pieces[0]);
  if (!name) return;
  const auto same = [&](const tag_member& m) { return m.name == *name; };
  if (std::any_of(tag.members.begin(), tag.members.end(), same)) {
    report_(pieces[0].at, tag_text(tag) + " already has a member " + quoted(*name));
    return;
  }
  tag_member m;
  m.name = *name;
  if (is_enum) {
    if (const auto other = enumerators_.find(*name); other != enumerators_.end()) {
      report_(pieces[0].at, quoted(*name) + " is already an enumerator of enum " + other->second);
      return;
    }
    // The value must fit the enum's bytes, signed or not.
    const int64_t bits = 8 * static_cast<int64_t>(tag.size);
    // The range covers both signed and unsigned readings. With 1 byte this is -128 to 255; with 4
    // bytes, -2^31 to 2^32-1.
    const int64_t low = -(int64_t{1} << (bits - 1));
    const int64_t high = (int64_t{1} << bits) - 1;
    if (pieces.size() == 2) {
      const std::optional<int64_t> v = value_now(pieces[1], low, high, "enumerator value");
      if (!v) return;
      m.value = *v;
    } else if (next_enumerator_ > high) {
      report_(pieces[0].at, "the next value " + hex_text(next_enumerator_) + " does not fit in the enum's " +
                                std::to_string(tag.size) + " bytes");
      return;
    } else {
      m.value = next_enumerator_;
    }
    next_enumerator_ = m.value + 1;
    enumerators_[*name] = tag.name;
    tag.members.push_back(std::move(m));
    return;
  }
  uint32_t width = 0;
  std::optional<c_type> t = type_of(pieces[1], true, &width);
  if (!t) return;
  m.type = std::move(*t);
  m.bit_width = width;
  const uint32_t size = m.type.size;
  if (tag.kind == program_tag::kind_t::union_tag) {
    // Every union member sits at offset 0, and the union is as large as its largest member.
    m.value = 0;
    tag.size = std::max(tag.size, size);
  } else if (width == 0) {
    // A plain member closes any bit unit and goes at the current offset with no padding.
    close_bit_unit();
    m.value = offset_;
    offset_ += size;
  } else {
    // Bit fields share a unit of their type's size while they fit in it.
    if (bit_unit_size_ != size || bits_used_ + width > 8 * size) {
      close_bit_unit();
      bit_unit_start_ = offset_;
      bit_unit_size_ = size;
    }
    m.value = int64_t{bit_unit_start_} * 8 + bits_used_;
    bits_used_ += width;
  }
  // The tag's extent so far, including an open bit unit, is checked against the 16-bit size limit
  // before the member is kept.
  const uint32_t end = tag.kind == program_tag::kind_t::union_tag ? tag.size
                       : bit_unit_size_ != 0                       ? bit_unit_start_ + bit_unit_size_
                                                                   : offset_;
  if (end > MAX_TAG_SIZE) {
    report_(pieces[1].at, tag_text(tag) + " would be larger than " + std::to_string(MAX_TAG_SIZE) + " bytes");
    return;
  }
  tag.members.push_back(std::move(m));
}

void type_directives::close_tag(const statement& st, const std::vector<piece>& pieces) {
  if (!count(st, pieces, 0, 0, "no operands")) return;
  if (!open_tag_) {
    report_(st.name_at, ".ends without .struct, .union or .enum");
    return;
  }
  program_tag& tag = p_.tags[*open_tag_];
  open_tag_.reset();
  // A tag left with no members is closed without a size.
  if (tag.members.empty()) {
    if (!member_failed_) report_(st.name_at, tag_text(tag) + " has no members");
    return;
  }
  if (tag.kind == program_tag::kind_t::struct_tag) {
    // A struct's size is its offset after the last bit unit closes. The sizes of unions and enums
    // were already set as they went.
    close_bit_unit();
    tag.size = offset_;
  }
}

void type_directives::scoped(const statement& st, const std::vector<piece>& pieces,
                             std::optional<size_t> open_function) {
  // open_function is the index in p_.symbols of the routine whose scope receives the symbol.
  if (!open_function) {
    report_(st.name_at, st.name + " belongs between .func and .endfunc");
    return;
  }
  if (!count(st, pieces, 3, 3, "a name, a data address or register, and a type")) return;
  const std::optional<std::string> name = name_of(pieces[0]);
  if (!name) return;
  diagnostic error;
  // The place is parsed as a single operand: a register, or a value expression naming a data
  // address.
  const std::optional<operand> place = parse_operand_text(pieces[1].text, pieces[1].at, error);
  if (!place) {
    report_(error.where, error.message);
    return;
  }
  uint32_t unused = 0;
  std::optional<c_type> t = type_of(pieces[2], false, &unused);
  if (!t) return;
  program_symbol& routine = p_.symbols[*open_function];
  for (const scoped_symbol& s : routine.scope) {
    if (s.name == *name) {
      report_(pieces[0].at, quoted(*name) + " is already in the scope of " + routine.name);
      return;
    }
  }
  scoped_symbol s;
  s.name = *name;
  s.role = st.name == ".param"   ? scoped_symbol::role_t::parameter
           : st.name == ".local" ? scoped_symbol::role_t::local
                                 : scoped_symbol::role_t::static_local;
  s.type = std::move(*t);
  if (place->kind == operand_kind::reg) {
    if (s.role == scoped_symbol::role_t::static_local) {
      report_(pieces[1].at, "a static lives in data memory, not in a register");
      return;
    }
    // The value fills consecutive registers starting at the one named. A 4-byte value fits from R4
    // (R4 to R7) but not from R5, since 5 + 4 > 8.
    if (static_cast<uint32_t>(place->reg) + s.type.size > 8) {
      report_(pieces[1].at, "a value of " + std::to_string(s.type.size) + " bytes does not fit from R" +
                                std::to_string(place->reg) + " up to R7");
      return;
    }
    s.in_register = true;
    s.value = place->reg;
  } else if (place->kind != operand_kind::value) {
    report_(pieces[1].at, "expected a data address or a register");
    return;
  } else {
    // A data address may refer to labels defined later, so it is held with its routine and scope
    // index and evaluated in finish. The index is taken before push_back, so it names this symbol.
    places_.push_back({*open_function, routine.scope.size(), place->expr});
  }
  routine.scope.push_back(std::move(s));
}

// Called once after every statement, since it resolves held items through lookup and reports what
// is still open or undefined.
void type_directives::finish(const label_lookup& lookup) {
  if (open_tag_) {
    const program_tag& tag = p_.tags[*open_tag_];
    report_(tag_lines_.at(*open_tag_), tag_text(tag) + " has no .ends");
  }
  for (const pending_tag& t : pointed_tags_) {
    if (!tags_.contains(t.name)) {
      report_(t.at, std::string(tag_word(kind_of(t.base))) + " " + t.name + " is never defined");
    }
  }
  for (pending_type& t : types_) {
    const std::optional<label_info> label = lookup(t.label);
    if (!label) {
      report_(t.at, quoted(t.label) + " is not defined");
      continue;
    }
    if (!label->data) {
      report_(t.at, quoted(t.label) + " is no data label: .type describes labels of .data and .bss");
      continue;
    }
    program_symbol& s = p_.symbols[label->index];
    // The type must fit in the bytes placed after the label. A 4-byte type on a label followed by
    // 2 bytes is refused.
    if (t.type.size > s.data_size) {
      report_(t.at, "the type of " + quoted(t.label) + " takes " + std::to_string(t.type.size) + " bytes; " +
                        std::to_string(s.data_size) + " are placed after the label");
      continue;
    }
    s.type = std::move(t.type);
  }
  for (const pending_place& place : places_) {
    diagnostic error;
    const std::optional<int64_t> v = evaluate_(place.place, error, false);
    if (!v) {
      report_(error.where, error.message);
      continue;
    }
    scoped_symbol& s = p_.symbols[place.function].scope[place.symbol];
    // The whole value must lie in data memory, so a 4-byte local at 0xFFFE is refused because
    // 0xFFFE + 4 goes past 0x10000.
    if (*v < 0 || *v + s.type.size > DATA_END) {
      report_(place.place.where, "data address " + hex_text(*v) + " is out of range (0x0 to 0xffff)");
      continue;
    }
    s.value = *v;
  }
}

}  // namespace m16as
