/*
 * Parses each reply form of the request channel into a value or an error text, and renders server
 * text for terminals. Every parser works on the whole reply and refuses it unless the text ends
 * exactly at its final line end. The three listing forms share parseCells, and every failure goes
 * through malformed, which gives the unknown-command and ng replies their own messages. parseReply
 * picks the parser by ReplyKind and lifts its result into the ReplyValue variant, while printable
 * and printableSequence escape the bytes a terminal could act on.
 */
#include "client/replies.h"

#include <cstdio>

#include "client/text_scan.h"

namespace icdclient {

const char* const kUnknownCommandReply =
    "Warning: it is not a valid debug command, please check to the debugger help manuls\n";

namespace {

// The whole text is compared with the two known non-answers first, so that parseRamListing("ng\n")
// reports a refusal rather than a malformed listing; any other text is quoted as a short escaped
// excerpt.
template <typename T>
Parsed<T> malformed(const char* what, std::string_view text) {
  if (text == kUnknownCommandReply) {
    return Parsed<T>::failure("the server does not know the command");
  }
  if (text == "ng\n") {
    return Parsed<T>::failure("the server refused the command (ng)");
  }
  return Parsed<T>::failure(std::string("malformed ") + what + ": '" + excerpt(text) + "'");
}

// The cells of a listing after its head word: "ADDR|VALUE$" items up to the
// line end. hexPrefix: "0x" before both numbers (lower case); otherwise upper case.
bool parseCells(TextScan& scan, bool lowerWithPrefix, size_t addressDigits, size_t valueDigits,
                std::vector<MemoryCell>& cells) {
  // Items are read until the line end is taken; each is address, bar, value and a closing '$'. So
  // "RAM$\n" gives an empty list, and "RAM$0x0|0x0\n" fails at the missing '$'.
  while (!scan.take("\n")) {
    MemoryCell cell{};
    if (lowerWithPrefix) {
      // Per the tests, this form needs lower-case digits after a lower-case "0x", so "0X0" and
      // "0x1FF" are refused.
      if (!scan.take("0x") || !scan.hex(cell.address, false) || !scan.take("|0x") || !scan.hex(cell.value, false)) {
        return false;
      }
    } else if (!scan.hex(cell.address, true, addressDigits) || !scan.take("|") ||
               !scan.hex(cell.value, true, valueDigits)) {
      return false;
    }
    if (!scan.take("$")) {
      return false;
    }
    cells.push_back(cell);
  }
  // Nothing may follow the line end; a second line makes the whole reply malformed.
  return scan.atEnd();
}

}  // namespace

Parsed<bool> parseOkOrNg(std::string_view text) {
  if (text == "ok\n") {
    return true;
  }
  if (text == "ng\n") {
    return false;
  }
  return malformed<bool>("reply (expected ok or ng)", text);
}

Parsed<std::vector<MemoryCell>> parseRamListing(std::string_view text) {
  TextScan scan(text);
  std::vector<MemoryCell> cells;
  if (!scan.take("RAM$") || !parseCells(scan, true, 1, 1, cells)) {
    return malformed<std::vector<MemoryCell>>("RAM listing", text);
  }
  return cells;
}

Parsed<std::vector<MemoryCell>> parseEepromListing(std::string_view text, bool narrow) {
  TextScan scan(text);
  std::vector<MemoryCell> cells;
  // The head word and the word width both follow narrow: "EEPROM$" needs at least four word digits
  // and "DEE$" at least two. The address needs at least three in both forms, so "010|1234" passes
  // and "10|1234" fails.
  if (!scan.take(narrow ? "DEE$" : "EEPROM$") || !parseCells(scan, false, 3, narrow ? 2 : 4, cells)) {
    return malformed<std::vector<MemoryCell>>(narrow ? "data EEPROM listing" : "EEPROM listing", text);
  }
  return cells;
}

Parsed<Registers> parseRegisters(std::string_view text, bool pcOnly) {
  TextScan scan(text);
  Registers regs;
  // PC is read in lower case with at least four digits, so "1a4" is refused and "01a4" is taken.
  bool ok = scan.take("regs$PC|") && scan.hex(regs.pc, false, 4);
  if (ok && !pcOnly) {
    regs.full = true;
    for (int i = 0; ok && i < 8; ++i) {
      char label[8];
      // The label is built from the index, so the registers must come as R0 to R7 in that order; a
      // swapped pair fails at the first label.
      std::snprintf(label, sizeof label, "$R%d|", i);
      ok = scan.take(label) && scan.hex(regs.r[static_cast<size_t>(i)], false, 2);
    }
    ok = ok && scan.take("$PSW|") && scan.hex(regs.psw, false, 2) && scan.take("$PCH|") &&
         scan.hex(regs.pch, false, 2);
  }
  // Both forms must end at the line end with nothing after it. A full listing parsed with pcOnly
  // therefore fails here, because "$R0|" stands where "\n" is expected.
  if (!ok || !scan.take("\n") || !scan.atEnd()) {
    return malformed<Registers>(pcOnly ? "program counter reply" : "register listing", text);
  }
  return regs;
}

Parsed<WatchedVariable> parseVariable(std::string_view text) {
  // No variable is a successful parse with found false, not an error.
  if (text == "novariable\n") {
    return WatchedVariable{};
  }
  // "G${" NAME "| |0x" HEX "|" DEC "}\n": the name comes from the command and
  // may hold any character, so the fixed tail is read from the right.
  constexpr std::string_view head = "G${";
  constexpr std::string_view tail = "}\n";
  if (text.size() < head.size() + tail.size() || text.substr(0, head.size()) != head ||
      text.substr(text.size() - tail.size()) != tail) {
    return malformed<WatchedVariable>("variable reply", text);
  }
  // For "G${a|b}c| |0x1ff|-1}\n", inner is "a|b}c| |0x1ff|-1" and valueBar is the bar before "-1".
  const std::string_view inner = text.substr(head.size(), text.size() - head.size() - tail.size());
  const size_t valueBar = inner.rfind('|');
  if (valueBar == std::string_view::npos) {
    return malformed<WatchedVariable>("variable reply", text);
  }
  // rfind from valueBar finds the last "| |0x" that starts no later than that bar. That is the
  // address separator even when the name holds bars or braces, so the name here is "a|b}c".
  const size_t addressBar = inner.rfind("| |0x", valueBar);
  if (addressBar == std::string_view::npos) {
    return malformed<WatchedVariable>("variable reply", text);
  }
  WatchedVariable v;
  v.found = true;
  v.name = std::string(inner.substr(0, addressBar));
  TextScan scan(inner.substr(addressBar));
  // The value is read as a signed decimal, so "-1" passes; per the tests, an empty value or
  // 99999999999 is refused.
  if (!scan.take("| |0x") || !scan.hex(v.address, false) || !scan.take("|") || !scan.decimal(v.value) ||
      !scan.atEnd()) {
    return malformed<WatchedVariable>("variable reply", text);
  }
  return v;
}

Parsed<Position> parsePosition(std::string_view text) {
  // FILE "$l_" LINE "$\n"; the file name is whatever precedes the last "$l_".
  constexpr std::string_view tail = "$\n";
  if (text.size() < tail.size() || text.substr(text.size() - tail.size()) != tail) {
    return malformed<Position>("position reply", text);
  }
  const std::string_view body = text.substr(0, text.size() - tail.size());
  const size_t mark = body.rfind("$l_");
  if (mark == std::string_view::npos) {
    return malformed<Position>("position reply", text);
  }
  Position p;
  p.file = std::string(body.substr(0, mark));
  // A file name that holds a line end is refused.
  if (p.file.find('\n') != std::string::npos) {
    return malformed<Position>("position reply", text);
  }
  // Skipping the three bytes of "$l_" must leave only a decimal number before the closing "$\n".
  TextScan scan(body.substr(mark + 3));
  if (!scan.decimal(p.line) || !scan.atEnd()) {
    return malformed<Position>("position reply", text);
  }
  return p;
}

Parsed<std::string> parseFile(std::string_view text) {
  constexpr std::string_view tail = "$\n";
  // The name before "$\n" may not hold a line end; the bare "$\n" is accepted and gives an empty
  // name.
  if (text.size() < tail.size() || text.substr(text.size() - tail.size()) != tail ||
      text.substr(0, text.size() - tail.size()).find('\n') != std::string_view::npos) {
    return malformed<std::string>("file reply", text);
  }
  return std::string(text.substr(0, text.size() - tail.size()));
}

Parsed<ReplyValue> parseReply(ReplyKind kind, std::string_view text) {
  // lift passes a failed parse's error text on unchanged; otherwise it moves the value into the
  // variant alternative of its type.
  auto lift = [](auto parsed) -> Parsed<ReplyValue> {
    if (!parsed) {
      return Parsed<ReplyValue>::failure(parsed.error());
    }
    return ReplyValue(std::move(*parsed));
  };
  switch (kind) {
    case ReplyKind::OkOrNg:
      return lift(parseOkOrNg(text));
    case ReplyKind::Ram:
      return lift(parseRamListing(text));
    case ReplyKind::Eeprom:
      return lift(parseEepromListing(text, false));
    case ReplyKind::DataEeprom:
      return lift(parseEepromListing(text, true));
    case ReplyKind::Registers:
      return lift(parseRegisters(text, false));
    case ReplyKind::Pc:
      return lift(parseRegisters(text, true));
    case ReplyKind::Variable:
      return lift(parseVariable(text));
    case ReplyKind::Position:
      return lift(parsePosition(text));
    case ReplyKind::File:
      return lift(parseFile(text));
  }
  // Every enumerator returns inside the switch, so this is reached only for a value outside the
  // enum.
  return Parsed<ReplyValue>::failure("unknown reply kind");
}

namespace {

/// The length of the well-formed UTF-8 sequence at text[i] (2 to 4 bytes) that
/// encodes a printable character, or 0: a lone or broken byte, an overlong
/// form, a surrogate, a code point past U+10FFFF, or a C1 control (U+0080 to
/// U+009F, which terminals act on as they do on ESC sequences).
size_t printableSequence(std::string_view text, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  size_t length = 0;
  // The second byte's bounds default to the continuation range 80..BF and are narrowed by some
  // leads.
  unsigned char low = 0x80;  // the bounds of the second byte
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    // For C2 the second byte must be at least A0, which drops C2 80..C2 9F; C2 9B therefore
    // returns 0.
    low = lead == 0xC2 ? 0xA0 : 0x80;  // C2 80..C2 9F are the C1 controls
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // With E0, a second byte from A0 up refuses overlong three-byte forms. With ED, a second byte
    // no higher than 9F leaves out the surrogates, so ED A0 80 is refused.
    low = lead == 0xE0 ? 0xA0 : 0x80;
    high = lead == 0xED ? 0x9F : 0xBF;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    // F0 needs a second byte from 90 up, and F4 one up to 8F, which stops at U+10FFFF. C0, C1,
    // 80..BF and F5..FF as lead bytes all reach the final else.
    low = lead == 0xF0 ? 0x90 : 0x80;
    high = lead == 0xF4 ? 0x8F : 0xBF;
  } else {
    return 0;
  }
  // The length check comes first, so the second byte is read only when the whole sequence fits;
  // "\xe4\xb8" at the end returns 0.
  if (text.size() - i < length || byte(i + 1) < low || byte(i + 1) > high) {
    return 0;
  }
  // The third and fourth bytes only need to be continuation bytes; the second-byte bounds already
  // did the range checks.
  for (size_t k = 2; k < length; ++k) {
    if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) {
      return 0;
    }
  }
  return length;
}

}  // namespace

std::string printable(std::string_view text, size_t limit) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    // The limit is checked before each character, so out can pass it by the last piece added, up
    // to four bytes for an escape. "..." is added only when text remains.
    if (out.size() >= limit) {
      out += "...";
      break;
    }
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      out += "\\n";
      ++i;
    } else if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
      ++i;
    } else if (const size_t length = c >= 0x80 ? printableSequence(text, i) : 0; length != 0) {
      out.append(text.substr(i, length));
      i += length;
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
      ++i;
    }
  }
  return out;
}

std::string excerpt(std::string_view text, size_t limit) { return printable(text, limit); }

}  // namespace icdclient
