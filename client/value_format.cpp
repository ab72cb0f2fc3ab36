/*
 * Turns values and memory into text in the manner of gdb's print and x commands. formatValue
 * builds a Formatter that walks a Value recursively. Code addresses and pointers get a symbol
 * suffix; scalars go through integerText or floatText by format letter; structs and arrays recurse
 * under a depth limit; char arrays print as strings; and runs of equal array elements collapse
 * into repeat notes. parseFormatLetters reads a command's count, format and unit letters, and
 * formatMemory reuses integerText for lines of raw memory.
 */
#include "client/value_format.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <optional>

namespace icdclient {

namespace {

// The 80-byte buffer holds any one 64-bit number in these formats with its prefix.
std::string printf64(const char* format, uint64_t v) {
  char text[80];
  std::snprintf(text, sizeof text, format, static_cast<unsigned long long>(v));
  return text;
}

// Mask of a size's low bytes: 2 gives 0xFFFF. Sizes of 8 or more give all ones, which avoids a
// 64-bit shift that C++ leaves undefined.
uint64_t maskOf(uint32_t size) { return size >= 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * size)) - 1; }

// A character as C writes it between quotes (quote is ' or ").
std::string escaped(uint8_t c, char quote) {
  switch (c) {
    case '\n': return "\\n";
    case '\t': return "\\t";
    case '\r': return "\\r";
    case '\a': return "\\a";
    case '\b': return "\\b";
    case '\f': return "\\f";
    case '\v': return "\\v";
    case '\\': return "\\\\";
    default: break;
  }
  // Only the given quote is escaped, so '"' prints bare inside a char literal and ' bare inside a
  // string.
  if (c == static_cast<uint8_t>(quote)) return std::string("\\") + quote;
  if (c >= 0x20 && c < 0x7F) return std::string(1, static_cast<char>(c));
  char text[8];
  // Other bytes become three octal digits: 0x80 is "\200".
  std::snprintf(text, sizeof text, "\\%03o", c);
  return text;
}

std::string binary(uint64_t v) {
  if (v == 0) return "0";
  std::string text;
  // Bits are prepended from the lowest up: 6 gives "110".
  for (; v != 0; v >>= 1) text.insert(text.begin(), static_cast<char>('0' + (v & 1)));
  return text;
}

std::string charText(int64_t code, bool isSigned) {
  const auto byte = static_cast<uint8_t>(code);
  // The code is cut to one byte and shown signed or not: 0xFF gives -1 when signed, 255 when not,
  // then the escaped character.
  const int64_t shown = isSigned ? static_cast<int8_t>(byte) : byte;
  return std::to_string(shown) + " '" + escaped(byte, '\'') + "'";
}

// An integer of size bytes in one of gdb's formats.
std::string integerText(int64_t v, uint32_t size, bool isSigned, char format, const ProgramSymbols& symbols) {
  // Masking to the size prints negatives in the type's width: -1 in 2 bytes is 0xffff under x.
  const uint64_t u = static_cast<uint64_t>(v) & maskOf(size);
  switch (format) {
    case 'x': return printf64("0x%llx", u);
    case 'z': {
      char text[40];
      // z pads to two digits per byte: 5 in 2 bytes is 0x0005.
      std::snprintf(text, sizeof text, "0x%0*llx", static_cast<int>(2 * size), static_cast<unsigned long long>(u));
      return text;
    }
    case 'o': return u == 0 ? "0" : printf64("0%llo", u);
    case 't': return binary(u);
    case 'd': {
      // d re-signs from the masked bits, so an unsigned 0xFFFF of size 2 prints -1.
      const int64_t s = size < 8 && (u >> (8 * size - 1) & 1) != 0 ? static_cast<int64_t>(u | ~maskOf(size))
                                                                    : static_cast<int64_t>(u);
      return std::to_string(s);
    }
    case 'u': return std::to_string(u);
    // c follows the layout's plain-char signedness, not the type's own.
    case 'c': return charText(v, symbols.layout().plain_char_signed);
    case 'a': return printf64("0x%llx", u) + symbolSuffix(static_cast<uint32_t>(u), false, symbols);
    // With no format letter, signed types print v as it is and unsigned ones its masked bits.
    default: return isSigned ? std::to_string(v) : std::to_string(u);
  }
}

std::string floatText(double d, uint32_t size) {
  // A NaN keeps its sign in the text.
  if (std::isnan(d)) return std::signbit(d) ? "-nan" : "nan";
  if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
  char text[64];
  // 17 significant digits for doubles and 9 for smaller floats are enough for the text to read
  // back as the same value.
  std::snprintf(text, sizeof text, size >= 8 ? "%.17g" : "%.9g", d);
  return text;
}

class Formatter {
 public:
  Formatter(const ProgramSymbols& symbols, const FormatOptions& options) : symbols_(symbols), o_(options) {}

  std::string value(const Value& v, int depth, bool top) {
    const Type* t = v.type;
    if (t == nullptr) return "<no value>";
    // Functions are shown by their word address before the fetched check, since no bytes are read
    // for them.
    if (v.where == Value::Where::Code) {
      return "{" + typeName(t) + "} " + printf64("0x%llx", v.address) + symbolSuffix(v.address, true, symbols_);
    }
    if (t->kind == TypeKind::Void) return "void";
    if (!v.fetched || v.bytes.size() < t->size) return "<not read>";
    switch (t->kind) {
      case TypeKind::Struct:
      case TypeKind::Union: return aggregate(v, depth);
      case TypeKind::Array: return array(v, depth);
      case TypeKind::Unknown: return bytes(v);
      default: return scalar(v, top);
    }
  }

 private:
  std::string scalar(const Value& v, bool top) {
    const Type* t = v.type;
    const char f = o_.format;
    // With no format letter or with f, a float prints as a number; any other letter shows its raw
    // bits as an integer, so x on 1.0f gives 0x3f800000.
    if (t->kind == TypeKind::Float && (f == 0 || f == 'f')) return floatText(*v.toDouble(), t->size);
    const int64_t i = t->kind == TypeKind::Float
                          ? decodeInteger(v.bytes.data(), t->size, false, v.littleEndian)  // the raw bits
                          : *v.toInteger();
    if (f != 0 && f != 'f') return integerText(i, t->size, t->isSigned, f, symbols_);
    switch (t->kind) {
      case TypeKind::Enum: {
        const Enumerator* e = t->enumerator(i);
        // A value with no enumerator prints as its number.
        return e != nullptr ? e->name : std::to_string(i);
      }
      case TypeKind::Pointer: {
        // The address is masked to the pointer's size, and the "(type) " prefix goes only on the
        // outermost value, never on members or elements.
        const auto address = static_cast<uint32_t>(static_cast<uint64_t>(i) & maskOf(t->size));
        std::string text = printf64("0x%llx", address) + symbolSuffix(address, t->codePointer, symbols_);
        return top && o_.pointerType ? "(" + typeName(t) + ") " + text : text;
      }
      default:
        return t->isChar ? charText(i, t->isSigned) : integerText(i, t->size, t->isSigned, 0, symbols_);
    }
  }

  std::string bytes(const Value& v) {
    std::string text;
    for (size_t i = 0; i < v.type->size; ++i) {
      text += (i == 0 ? "" : ", ") + printf64("0x%02llx", v.bytes[i]);
    }
    // A single byte prints bare, more bytes inside braces.
    return v.type->size == 1 ? text : "{" + text + "}";
  }

  std::string aggregate(const Value& v, int depth) {
    // Past maxDepth a struct prints as "{...}" instead of recursing further.
    if (depth >= o_.maxDepth) return "{...}";
    std::string text = "{";
    bool first = true;
    for (const Member& m : v.type->members) {
      text += first ? "" : ", ";
      first = false;
      text += m.name + " = ";
      try {
        text += value(memberValue(v, m), depth + 1, false);
      } catch (const EvalError&) {
        // A member lying outside the struct's bytes gets a note instead of failing the whole
        // print.
        text += "<outside the " + typeName(v.type) + ">";
      }
    }
    return text + "}";
  }

  std::string array(const Value& v, int depth) {
    const Type* element = v.type->target;
    const uint32_t count = v.type->count;
    // Strings are used only when no format letter is given and the elements are 1-byte chars.
    if (o_.format == 0 && element->isChar && element->size == 1) return string(v);
    if (depth >= o_.maxDepth) return "{...}";
    std::vector<std::string> items;
    size_t shown = 0;
    uint32_t i = 0;
    // Each element is formatted once: the first one that ends a run starts
    // the next (formatting it again for every run it might start multiplied
    // the work by the run's length at every level of nested arrays).
    std::optional<std::string> following;
    while (i < count && shown < o_.maxElements) {
      const std::string text = following ? std::move(*following) : value(elementValue(v, i), depth + 1, false);
      following.reset();
      uint32_t run = 1;
      while (i + run < count) {
        std::string next = value(elementValue(v, i + run), depth + 1, false);
        if (next != text) {
          following = std::move(next);
          break;
        }
        ++run;
      }
      // With a repeatThreshold of 10, twelve equal 0s followed by a 5 give "0 <repeats 12 times>,
      // 5"; the whole run counts as 10 toward maxElements.
      if (run >= o_.repeatThreshold) {
        items.push_back(text + " <repeats " + std::to_string(run) + " times>");
        shown += o_.repeatThreshold;
        i += run;
      } else {
        // Shorter runs are pushed one item per element, cut to what maxElements still allows.
        const uint32_t taken = static_cast<uint32_t>(std::min<size_t>(run, o_.maxElements - shown));
        items.insert(items.end(), taken, text);
        shown += taken;
        i += taken;
        // When the cap cuts a run, element i is still part of that run, so the saved following
        // text no longer belongs to it and is dropped.
        if (taken < run) following.reset();
      }
    }
    std::string text = "{";
    for (size_t k = 0; k < items.size(); ++k) text += (k == 0 ? "" : ", ") + items[k];
    // "..." marks elements left unshown.
    if (i < count) text += "...";
    return text + "}";
  }

  // An array of char as a C string; one NUL at its end ends it.
  std::string string(const Value& v) {
    size_t length = v.type->count;
    // Only one trailing NUL is trimmed; others print as escapes, so char[4] holding 'a', 'b', 0, 0
    // prints "ab\000".
    if (length > 0 && v.bytes[length - 1] == 0) --length;
    std::string text = "\"";
    for (size_t i = 0; i < length && i < o_.maxElements; ++i) text += escaped(v.bytes[i], '"');
    text += "\"";
    if (length > o_.maxElements) text += "...";
    return text;
  }

  // The Formatter keeps references, so it must not outlive these arguments; formatValue uses it
  // within one call.
  const ProgramSymbols& symbols_;
  const FormatOptions& o_;
};

}  // namespace

std::string formatValue(const Value& value, const ProgramSymbols& symbols, const FormatOptions& options) {
  return Formatter(symbols, options).value(value, 0, true);
}

// Code addresses are matched to functions and data addresses to variables, with any offset
// appended: 0x105 inside a variable at 0x100 gives " <name+5>".
std::string symbolSuffix(uint32_t address, bool code, const ProgramSymbols& symbols) {
  std::string name;
  uint32_t start = 0;
  if (code) {
    if (const Function* f = symbols.functionAt(address)) {
      name = f->name;
      start = f->address;
    }
  } else if (const Variable* v = symbols.variableHolding(address)) {
    name = v->name;
    start = v->address;
  }
  if (name.empty()) return "";
  return " <" + name + (address == start ? "" : "+" + std::to_string(address - start)) + ">";
}

// 'b' and any other letter give 1 byte.
uint32_t unitSize(char unit) {
  switch (unit) {
    case 'h': return 2;
    case 'w': return 4;
    case 'g': return 8;
    default: return 1;
  }
}

bool parseFormatLetters(std::string_view text, FormatLetters& letters, std::string& error) {
  letters = FormatLetters{};
  size_t i = 0;
  // The count is optional and must lie between 1 and 65536; it is checked digit by digit, so a
  // long run of digits stops as soon as it passes the limit and never overflows.
  if (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    uint64_t count = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      count = count * 10 + static_cast<uint64_t>(text[i++] - '0');
      if (count > 65536) {
        error = "the count is too large (at most 65536)";
        return false;
      }
    }
    if (count == 0) {
      error = "the count must be at least 1";
      return false;
    }
    letters.count = static_cast<uint32_t>(count);
  }
  // Letters may come in any order, and a later format or unit letter replaces an earlier one ("xd"
  // means d). A digit after a letter is rejected as unknown.
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (std::string_view("xduotcaz").find(c) != std::string_view::npos) {
      letters.format = c;
    } else if (std::string_view("bhwg").find(c) != std::string_view::npos) {
      letters.unit = c;
    } else {
      // A character that is not printable is shown as "?".
      error = std::string("unknown format letter \"") + (c >= 0x20 && c < 0x7F ? std::string(1, c) : "?") +
              "\" (formats: x d u o t c a z; units: b h w g)";
      return false;
    }
  }
  return true;
}

std::vector<std::string> formatMemory(uint32_t address, const std::vector<uint8_t>& bytes, char format, char unit,
                                      const ProgramSymbols& symbols, bool littleEndian) {
  const uint32_t size = unitSize(unit);
  // Units per line: two 8-byte, four 4-byte, or eight of the smaller units.
  const size_t perLine = size == 8 ? 2 : size == 4 ? 4 : 8;
  std::vector<std::string> lines;
  std::string line;
  size_t onLine = 0;
  // Trailing bytes that do not fill a whole unit are left out: 5 bytes in h units give two values.
  for (size_t offset = 0; offset + size <= bytes.size(); offset += size) {
    if (onLine == 0) {
      const auto at = static_cast<uint32_t>(address + offset);
      line = printf64("0x%llx", at) + symbolSuffix(at, false, symbols) + ":";
    }
    // Only d decodes signed; other letters decode unsigned, and integerText masks to the unit
    // either way.
    const int64_t v = decodeInteger(bytes.data() + offset, size, format == 'd', littleEndian);
    // x pads hexadecimal to the unit's width, as gdb does.
    line += "\t" + integerText(v, size, format == 'd', format == 'x' ? 'z' : format, symbols);
    if (++onLine == perLine) {
      lines.push_back(line);
      onLine = 0;
    }
  }
  // A partly filled last line is still emitted.
  if (onLine != 0) lines.push_back(line);
  return lines;
}

}  // namespace icdclient
