// The debug server's console and fatal-error texts in plain English. The
// server's own words do not change (the IDE and its users know them); the
// front ends show these in their place and keep the original for --verbose
// (icdclient) and the output event's data (icddap).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace icdclient {

enum class ServerTextKind {
  Progress,  ///< what the server is doing; the front end's own lines say it already
  Notice,    ///< something the user should know (an odd stop, a repeated frame)
  Fatal,     ///< why the server ended the session
};

struct PlainText {
  ServerTextKind kind;
  std::string text;
};

/// The plain form of one line of the server's output (without its line
/// end), addresses as 0x0000; none when the line is no text the server is
/// known to print.
std::optional<PlainText> plainServerText(std::string_view line);

/// A line of the server's output as it can be shown: the console code page's
/// ideographic full stop as UTF-8, other bytes outside printable ASCII as
/// \xHH.
std::string readableServerText(std::string_view line);

}  // namespace icdclient
