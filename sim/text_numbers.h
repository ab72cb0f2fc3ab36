// Whole-text number parsing for the command line of icdsim.
#pragma once

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>

namespace icdsim {

/// The integer that the whole text spells (decimal, or hexadecimal after
/// 0x), when it lies in min..max.
inline std::optional<long> parseInteger(const std::string& text, long min, long max) {
  if (text.empty() || text[0] == '-' || text[0] == '+' || text[0] == ' ') {
    return std::nullopt;
  }
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  errno = 0;
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, hex ? 16 : 10);
  if (errno != 0 || end == text.c_str() || *end != '\0' || value < min || value > max) {
    return std::nullopt;
  }
  return value;
}

/// The decimal number that the whole text spells, when it lies in min..max.
inline std::optional<double> parseDecimal(const std::string& text, double min, double max) {
  if (text.empty() || text[0] == ' ') {
    return std::nullopt;
  }
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (end == text.c_str() || *end != '\0' || !(value >= min && value <= max)) {
    return std::nullopt;
  }
  return value;
}

}  // namespace icdsim
