#include "client/dap/writer.h"

#include <unistd.h>

#include <cerrno>

#include "client/dap/framing.h"

namespace icddap {

void Writer::send(json message) {
  std::lock_guard<std::mutex> lock(mutex_);
  message["seq"] = seq_++;
  // Texts from the server or a file may hold bytes that are no UTF-8: they
  // are replaced rather than refused.
  const std::string text = frameMessage(message.dump(-1, ' ', false, json::error_handler_t::replace));
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return;  // the editor has gone; the input's end follows
    }
    done += static_cast<size_t>(n);
  }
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

void Writer::error(const json& request, const std::string& message) {
  response(request, false, json{{"error", {{"id", 1}, {"format", message}, {"showUser", true}}}}, message);
}

void Writer::output(const std::string& category, const std::string& line) {
  event("output", json{{"category", category}, {"output", line + "\n"}});
}

void Writer::output(const std::string& category, const std::string& line, json data) {
  event("output", json{{"category", category}, {"output", line + "\n"}, {"data", std::move(data)}});
}

}  // namespace icddap
