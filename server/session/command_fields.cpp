/*
 * Reads numeric command fields: requireFields checks the token count, leadingNumber parses an
 * atoi-style int with clamping, and numberField applies it to one token.
 */
#include "server/session/command_fields.h"

#include <climits>

#include "server/session/protocol.h"
#include "server/session/reporting.h"

namespace icdserver {

void requireFields(const std::string& arguments, int expected) {
  if (tokenizeArguments(arguments) != expected) {
    fatalError("Debug Command Parse Failed!\n");
  }
}

int leadingNumber(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) {
    ++i;
  }
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    // Digits stop accumulating once value passes INT_MAX + 1, so long input cannot overflow;
    // keeping INT_MAX + 1 lets "-2147483648" negate to exactly INT_MIN.
    if (value <= static_cast<long long>(INT_MAX) + 1) {
      value = value * 10 + (text[i] - '0');
    }
  }
  if (negative) {
    value = -value;
  }
  return value > INT_MAX ? INT_MAX : value < INT_MIN ? INT_MIN : static_cast<int>(value);
}

int numberField(size_t index) { return leadingNumber(tokenField(index)); }

}  // namespace icdserver
