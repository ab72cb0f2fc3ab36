// The conversion written the plain way, for tests and the fuzz target only:
// whole strings, one rule after the other, the line end kept in each line as
// the reader of a text-mode stream gives it, and nothing done for speed. The
// converter must write the same bytes for every listing.
#pragma once

#include <string>
#include <string_view>

namespace tarnwick::model {

struct ModelResult {
  bool format_error = false;  ///< a ".code" line was the last line
  std::string output;         ///< everything written, also up to a format error
};

ModelResult convert(std::string_view listing);

}  // namespace tarnwick::model
