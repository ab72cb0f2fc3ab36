#include "client/dap/writer.h"

#include <algorithm>
#include <iterator>

#include "client/dap/framing.h"
#include "client/dap/stdio.h"

namespace icddap {

void Writer::send(json message) {
  std::lock_guard<std::mutex> lock(mutex_);
  message["seq"] = seq_++;
  // Texts from the server or a file may hold bytes that are no UTF-8: they
  // are replaced rather than refused.
  const std::string text = frameMessage(message.dump(-1, ' ', false, json::error_handler_t::replace));
  writeAll(fd_, text.data(), text.size());  // false: the editor has gone; the input's end follows
}

void Writer::event(const std::string& name, json body) {
  send(json{{"type", "event"}, {"event", name}, {"body", std::move(body)}});
}

void Writer::response(const json& request, bool success, json body, const std::string& message) {
  // Only a number and a text are echoed: a message that is no request may
  // hold anything there.
  const bool object = request.is_object();
  json r{{"type", "response"},
         {"request_seq", object && request.contains("seq") && request["seq"].is_number_integer() ? request["seq"] : json(0)},
         {"command", object && request.contains("command") && request["command"].is_string() ? request["command"] : json("")},
         {"success", success},
         {"body", std::move(body)}};
  if (!message.empty()) {
    r["message"] = message;
  }
  send(std::move(r));
}

namespace {

// Whether the request is one the user made by an action of their own (a key,
// a button, a value typed): then the editor shows its failure as a
// notification. Requests the editor makes by itself (views refreshing, hovers,
// watches, probes of what is supported) fail quietly; the view that asked
// shows the message in its place.
bool userAsked(const json& request) {
  static const char* const kAsked[] = {"launch", "attach", "configurationDone", "continue", "next", "stepIn",
                                       "stepOut", "pause", "restart", "setVariable", "writeMemory",
                                       "setBreakpoints", "setInstructionBreakpoints"};
  if (!request.is_object() || !request.contains("command") || !request["command"].is_string()) return false;
  const std::string& command = request["command"].get_ref<const std::string&>();
  if (command == "evaluate") {
    const json& args = request.contains("arguments") ? request["arguments"] : json();
    const std::string context = args.is_object() && args.contains("context") && args["context"].is_string()
                                    ? args["context"].get<std::string>()
                                    : "";
    return context == "clipboard";
  }
  return std::find(std::begin(kAsked), std::end(kAsked), command) != std::end(kAsked);
}

}  // namespace

void Writer::error(const json& request, const std::string& message) {
  response(request, false, json{{"error", {{"id", 1}, {"format", message}, {"showUser", userAsked(request)}}}},
           message);
}

void Writer::output(const std::string& category, const std::string& line) {
  event("output", json{{"category", category}, {"output", line + "\n"}});
}

void Writer::output(const std::string& category, const std::string& line, json data) {
  event("output", json{{"category", category}, {"output", line + "\n"}, {"data", std::move(data)}});
}

}  // namespace icddap
