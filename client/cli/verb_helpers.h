// Small pieces the verb tables share: usage errors, commands without
// arguments, and the common ways of showing a reply.
#pragma once

#include <string>
#include <vector>

#include "client/cli/session.h"
#include "client/cli/verbs.h"

namespace icdclient::verbs {

// Always returns false, so a builder can set the message and fail in a single return statement.
inline bool usage(const char* text, std::string& error) {
  error = std::string("usage: ") + text;
  return false;
}

// Builder for verbs that send command C with no fields; any argument at all is refused.
template <Command C>
bool plain(const std::vector<std::string>& args, Session&, Request& request, std::string& error) {
  if (!args.empty()) {
    error = "this command takes no arguments";
    return false;
  }
  request.command = C;
  return true;
}

inline bool noArguments(const std::vector<std::string>& args, std::string& error) {
  if (!args.empty()) {
    error = "this command takes no arguments";
    return false;
  }
  return true;
}

// std::get throws when the reply holds anything but a bool, so this fits only commands whose reply
// is a bool.
inline bool showOk(const Request&, const ReplyValue& reply, Session&, std::string& error) {
  if (!std::get<bool>(reply)) {
    error = "the server refused the command (ng)";
    return false;
  }
  return true;
}

// Prints each row as its own line and always succeeds, so a show function can simply return its
// result.
inline bool showTable(const std::vector<std::string>& rows, Session& session) {
  for (const std::string& row : rows) {
    session.out().line(row);
  }
  return true;
}

}  // namespace icdclient::verbs
