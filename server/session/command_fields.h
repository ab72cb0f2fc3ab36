// Reading the fields of a command's argument text the way every handler does.
#pragma once

#include <string>

namespace icdserver {

/// Splits arguments into the token table. Any count other than expected is
/// the fatal error "Debug Command Parse Failed!\n".
void requireFields(const std::string& arguments, int expected);

/// The number at the start of text, read as atoi reads it: leading white
/// space, an optional sign, then decimal digits up to the first other
/// character; 0 when there are no digits. A value beyond int's range is held
/// at INT_MIN or INT_MAX instead of overflowing.
int leadingNumber(const std::string& text);

/// leadingNumber of field index (0-based) of the token table.
int numberField(size_t index);

}  // namespace icdserver
