// Sends DAP messages on standard output: numbers them and frames them, from
// any thread (the started programs' output arrives on threads of its own).
#pragma once

#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

namespace icddap {

using nlohmann::json;

class Writer {
 public:
  explicit Writer(int fd) : fd_(fd) {}

  void event(const std::string& name, json body = json::object());
  void response(const json& request, bool success, json body = json::object(), const std::string& message = "");
  /// An error response; the editor shows its message as a notification
  /// when the user asked for the request by an action of their own.
  void error(const json& request, const std::string& message);
  /// An output event: category "console", "stdout" or "stderr"; a line end is added.
  void output(const std::string& category, const std::string& line);
  /// The same with data for the editor's tools (DAP's output data).
  void output(const std::string& category, const std::string& line, json data);

 private:
  void send(json message);

  std::mutex mutex_;
  int fd_;
  long seq_ = 1;
};

}  // namespace icddap
