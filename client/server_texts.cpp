/*
 * Turns a line the debug server printed into a kind and a plain-English sentence, or into an
 * escaped readable form. kRows pairs each server format with its kind (progress, notice or fatal)
 * and a template. plainServerText strips the line end and tries the rows in order: matches checks
 * the line against one printf format and collects the converted values, and fill puts them into
 * the template's {1} and {2} places. readableServerText is a separate rendering that keeps
 * printable ASCII, shows one two-byte mark as U+3002 and escapes every other byte.
 */
#include "client/server_texts.h"

#include <cstdio>
#include <vector>

namespace icdclient {

namespace {

// The two bytes that several server formats end with; readableServerText shows the same pair as
// U+3002.
#define FULL_STOP "\xA1\xA3"

using K = ServerTextKind;

struct Row {
  const char* server;  ///< the text as the server formats it (printf conversions), without its line end
  K kind;
  const char* plain;  ///< {1}, {2}: the values of the conversions, in order
};

// Every text the server prints on its console or as a fatal error.
constexpr Row kRows[] = {
    // Progress of the session and of every command.
    {"Start Debugger Success!", K::Progress, "debug server started"},
    {"Start Debug Target Success.", K::Progress, "target started"},
    {"Target Debug Running...", K::Progress, "target running"},
    {"Step Into...", K::Progress, "stepping into"},
    {"Step Over...", K::Progress, "stepping over"},
    {"Step Out...", K::Progress, "stepping out"},
    {"Step Into Finsih.", K::Progress, "step into done"},
    {"Step Over Finish.", K::Progress, "step over done"},
    {"Step Out Finish.", K::Progress, "step out done"},
    {"Target Halt By Bread Point or Spring.", K::Progress, "target halted at a breakpoint"},
    {"Debug Target Halt.", K::Progress, "target halted"},
    {"Target Reset OK.", K::Progress, "target reset"},
    {"Debug terminated.", K::Progress, "debug session ended"},
    // Printed after every step over a call whose routine lies outside the
    // reserved area, whatever happened: it says where the target stands.
    {"Go over function but paused by interrupt: %#0.4x-%0#.4x.", K::Progress,
     "stepped over the call at {1}; the target stands at {2}"},

    // Stops and runs that went otherwise than the program's words say.
    {"Run Watch Find an Exception %#0.4x-%#0.4x" FULL_STOP, K::Notice,
     "the target stopped at {2}, where the instruction at the breakpoint {1} cannot lead"},
    {"Step but an exception,Message: %#0.4x-%0#.4x.", K::Notice,
     "the step from {1} ended at {2}, where that instruction cannot lead"},
    {"Go over function Failed,Message: %#0.4x-%0#.4x.", K::Notice,
     "stepping over the call at {1} failed: the run to {2} did not start"},
    {"Run but find an exception: %#0.4x-%0#.4x" FULL_STOP, K::Notice,
     "stepping out from {1} failed: the run to the return did not start"},
    {"Break Point or Paused By spring(low clk signal):%04x-%04x", K::Notice,
     "stepping out from {1} meets the breakpoint at {2} first: running to it"},
    {"find bread point,run to break point but find an exception: %#0.4x-%0#.4x" FULL_STOP, K::Notice,
     "the run to the breakpoint at {1} ended at {2}, where it cannot lead"},
    {"Debug Watch Except, branch condition Error? %#0.4x-%0#.4x" FULL_STOP, K::Notice,
     "stepping out: the run to the skip at {1} ended at {2}, where the skip cannot lead"},
    {"PCL operation JMP Error: %#0.4x-%0#.4x" FULL_STOP, K::Notice,
     "stepping out: the run to the PC write at {1} ended at {2}, where it cannot lead"},
    {"Correlation of Debug watch Except,Message: %#0.4x-%0#.4x" FULL_STOP FULL_STOP, K::Notice,
     "carrying the target out of library code: the run from {1} ended at {2}, where it cannot lead"},
    {"lib run control failed,go out watch error  %#0.4x-%0#.4x" FULL_STOP FULL_STOP, K::Notice,
     "cannot carry the target out of library code at {1}: the way out meets the breakpoint at {2}"},
    {"Set Break Point Failed:%#0.4x", K::Notice, "the ICD did not take the break address {1}"},
    {"Error Code:0x%x", K::Notice, "the ICD reported error code {1}"},
    {"Receive date Error", K::Notice, "a frame from the ICD arrived damaged; it is asked for again"},
    {"send date Error", K::Notice, "the ICD did not acknowledge a frame; it is sent again"},

    // Fatal errors: the server ends the session after them.
    {"Debugger Buy,no responsion!", K::Fatal, "the ICD never reported the target halted"},
    {"Debug Command Parse Failed!", K::Fatal, "the debug server could not read a command's fields"},
    {"Command Parse Faile!", K::Fatal, "the debug server's command line is wrong"},
    {"Command parse Faile ,BANKs need be  decimal.", K::Fatal, "the debug server's bank counts must be decimal"},
    {"Halt but find an error!", K::Fatal, "the ICD failed to halt the target"},
    {"Target Halt Failed!", K::Fatal, "the ICD failed to halt the target"},
    {"Reset Target Failed!", K::Fatal, "the ICD failed to reset the target"},
    {"Target Reset Failed!", K::Fatal, "the ICD failed to reset the target"},
    {"Run Error , unknow where!", K::Fatal, "the target stopped at an address that has no source line"},
    {"device ICD VddSampling() error!", K::Fatal, "the ICD failed to measure the supply voltage"},
    {"Write Target Ram Failed!", K::Fatal, "the ICD failed to write data memory"},
    {"Get BLOCKEE Failed!", K::Fatal, "the ICD failed to read the EEPROM"},
    {"Power Voltage adjust Failed!", K::Fatal, "the ICD failed to set the supply voltage"},
    {"Start Debug,But Power Up Failed!", K::Fatal, "starting: the ICD failed to power the target"},
    {"Start Debug,But Reset Failed!", K::Fatal, "starting: the ICD failed to reset the target"},
    {"Start Debug,But Set Power Voltage Failed!", K::Fatal, "starting: the ICD failed to set the supply voltage"},
    {"Debugger No Find!", K::Fatal, "no ICD answered on the serial ports"},
    {"Debugger No Link,Please check and try again.", K::Fatal, "the ICD does not answer"},
    {"Run Failed ,Please Check and try again.", K::Fatal, "the ICD failed to run the target"},
    {"Run Failed ,Please check and try again.", K::Fatal, "the ICD failed to run the target"},
    {"Step Wath Failed,Please Check and try again.", K::Fatal, "the ICD failed to step the target"},
    {"Socket Communicate Failed!", K::Fatal, "the connection to the IDE failed"},
    {"malloc() function error.", K::Fatal, "the debug server ran out of memory"},
    {"malloc() function error!", K::Fatal, "the debug server ran out of memory"},
    {"Malloc Memory Failed!", K::Fatal, "the debug server ran out of memory"},
    {"receive date Error,Please check and try again!", K::Fatal,
     "frames from the ICD kept arriving damaged; the link gave up"},
    {"send date Error,Please check and try again!", K::Fatal, "the ICD did not acknowledge frames; the link gave up"},
    {"read chip(%#x-%#x) failed!", K::Fatal, "the ICD failed to read data memory from {1} to {2}"},
    {"flush %s failed!", K::Fatal, "the ICD failed to read the target's memory ({1})"},
};

#undef FULL_STOP

/// Matches line against a printf format: literal text exactly, a numeric
/// conversion a run of digits (with an optional 0x before hexadecimal ones),
/// %s the longest text that lets the rest match. The values go to values (numbers as
/// 0x%04x, or decimal for %d and %ld; texts as they are).
bool matches(std::string_view format, std::string_view line, std::vector<std::string>& values) {
  // f walks the format and l walks the line; a literal byte must agree one for one.
  size_t f = 0;
  size_t l = 0;
  while (f < format.size()) {
    if (format[f] != '%') {
      if (l >= line.size() || line[l] != format[f]) {
        return false;
      }
      ++f;
      ++l;
      continue;
    }
    // Flags, width, precision and length (any of "#0.123456789l") are skipped up to the conversion
    // character. A '%' with nothing after these fails the match.
    size_t end = f + 1;
    while (end < format.size() && std::string_view("#0.123456789l").find(format[end]) != std::string_view::npos) {
      ++end;
    }
    if (end >= format.size()) {
      return false;
    }
    const char conversion = format[end];
    f = end + 1;
    // %s tries the longest text first and matches the rest of the format with a fresh vector, so
    // values from failed tries never reach values. Because stop stays above l, %s needs at least
    // one character. With "flush %s failed!" and "flush RAM failed!", the first stop that leaves "
    // failed!" gives "RAM".
    if (conversion == 's') {
      // Any text, the longest that lets the rest match.
      for (size_t stop = line.size(); stop > l; --stop) {
        std::vector<std::string> rest;
        if (matches(format.substr(f), line.substr(stop), rest)) {
          values.emplace_back(line.substr(l, stop - l));
          values.insert(values.end(), rest.begin(), rest.end());
          return true;
        }
      }
      return false;
    }
    const bool hex = conversion == 'x' || conversion == 'X';
    // The "0x" is optional for hexadecimal conversions, so "%04x" lines such as "01a4" and
    // "%#0.4x" lines such as "0x01a4" both match.
    if (hex && line.substr(l, 2) == "0x") {
      l += 2;
    }
    const size_t start = l;
    unsigned long value = 0;
    // At most eight digits are taken, so the value stays within 32 bits. A ninth digit is left in
    // the line and must then match the next literal, or the row fails.
    while (l < line.size() && l - start < 8 &&
           ((line[l] >= '0' && line[l] <= '9') ||
            (hex && ((line[l] >= 'a' && line[l] <= 'f') || (line[l] >= 'A' && line[l] <= 'F'))))) {
      const char c = line[l];
      // c | 0x20 lower-cases 'A'..'F', so both cases give the same digit value.
      value = value * (hex ? 16 : 10) + static_cast<unsigned long>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
      ++l;
    }
    if (l == start) {
      return false;
    }
    char text[24];
    // Hexadecimal values are normalized: "0x1a4" and "01a4" both become "0x01a4". For example,
    // "Set Break Point Failed:0x1a4" yields the sentence "the ICD did not take the break address
    // 0x01a4".
    std::snprintf(text, sizeof text, hex ? "0x%04lx" : "%lu", value);
    values.emplace_back(text);
  }
  // The whole line must be used up; trailing text means this row does not match.
  return l == line.size();
}

std::string fill(const char* plain, const std::vector<std::string>& values) {
  std::string text;
  for (const char* c = plain; *c != '\0'; ++c) {
    // Because && stops early, c[1] is read only after a '{' and c[2] only after a digit 1..9. A
    // place that names a value beyond those collected becomes "?".
    if (c[0] == '{' && c[1] >= '1' && c[1] <= '9' && c[2] == '}') {
      const auto index = static_cast<size_t>(c[1] - '1');
      text += index < values.size() ? values[index] : "?";
      // Together with the loop's ++c, this skips the three-character place.
      c += 2;
    } else {
      text += *c;
    }
  }
  return text;
}

}  // namespace

std::optional<PlainText> plainServerText(std::string_view line) {
  // A trailing run of CR and LF is stripped, so a line ending in "\r\n" still matches its row.
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) {
    line.remove_suffix(1);
  }
  // The first row that matches wins, so where two formats could both match a line, the earlier row
  // decides.
  for (const Row& row : kRows) {
    std::vector<std::string> values;
    if (matches(row.server, line, values)) {
      // For example, "Go over function but paused by interrupt: 0x0100-0x0200." gives "stepped
      // over the call at 0x0100; the target stands at 0x0200".
      return PlainText{row.kind, fill(row.plain, values)};
    }
  }
  // No value is given when no row matches, as for an empty line.
  return std::nullopt;
}

std::string readableServerText(std::string_view line) {
  std::string text;
  for (size_t i = 0; i < line.size(); ++i) {
    const auto c = static_cast<unsigned char>(line[i]);
    // A1 is replaced only when A3 follows it inside the line; a lone A1, or one at the end, is
    // escaped.
    if (c == 0xA1 && i + 1 < line.size() && static_cast<unsigned char>(line[i + 1]) == 0xA3) {
      text += "\xE3\x80\x82";  // U+3002 IDEOGRAPHIC FULL STOP
      ++i;
    } else if (c >= 0x20 && c < 0x7F) {
      text += static_cast<char>(c);
    } else {
      char escaped[8];
      // The escape uses upper-case hex digits, unlike printable, so a control byte 0x1b shows as
      // \x1B; DEL and every byte from 0x80 up are escaped too.
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      text += escaped;
    }
  }
  return text;
}

}  // namespace icdclient
