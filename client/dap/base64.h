// Base64 (RFC 4648, with padding) for the memory requests' data.
#pragma once

#include <string>
#include <string_view>

namespace icddap {

std::string base64Encode(std::string_view bytes);
/// False for a text that is no base64 (whitespace is skipped).
bool base64Decode(std::string_view text, std::string& bytes);

}  // namespace icddap
