/*
 * The launch and attach arguments are checked into SessionArgs. Each helper leaves its output
 * unchanged when the key is absent; a wrong type or range gives a user message and false.
 * parseSessionArgs checks in a fixed order and stops at the first failure, so the error names one
 * field. Whole numbers are stored as decimal text in the launch options.
 */
#include "client/dap/launch_args.h"

#include <cmath>

namespace icddap {

namespace {

using nlohmann::json;

bool getString(const json& args, const char* key, std::string& out, bool required, std::string& error) {
  if (!args.contains(key)) {
    if (required) {
      error = std::string("the launch configuration needs \"") + key + "\"";
      return false;
    }
    return true;
  }
  if (!args[key].is_string()) {
    error = std::string("\"") + key + "\" must be a string";
    return false;
  }
  out = args[key].get<std::string>();
  return true;
}

bool getBool(const json& args, const char* key, bool& out, std::string& error) {
  if (!args.contains(key)) {
    return true;
  }
  if (!args[key].is_boolean()) {
    error = std::string("\"") + key + "\" must be true or false";
    return false;
  }
  out = args[key].get<bool>();
  return true;
}

// A number given as a JSON number or as a decimal string, within [min, max].
bool getInteger(const json& args, const char* key, long min, long max, std::string& out, std::string& error) {
  if (!args.contains(key)) {
    return true;
  }
  long value = 0;
  const json& v = args[key];
  if (v.is_number_integer()) {
    value = v.get<long>();
  } else if (v.is_string() && !v.get<std::string>().empty() && v.get<std::string>().size() < 10 &&
             v.get<std::string>().find_first_not_of("0123456789") == std::string::npos) {
    value = std::stol(v.get<std::string>());
  } else {
    error = std::string("\"") + key + "\" must be a whole number";
    return false;
  }
  if (value < min || value > max) {
    error = std::string("\"") + key + "\" must be from " + std::to_string(min) + " to " + std::to_string(max);
    return false;
  }
  // The text is normalised: "0042" is stored as "42".
  out = std::to_string(value);
  return true;
}

bool getPort(const json& args, const char* key, int& out, std::string& error) {
  std::string text;
  // Unlike the other keys, a port must be present; the range is 1 to 65535.
  if (!args.contains(key)) {
    error = std::string("attach needs \"") + key + "\"";
    return false;
  }
  if (!getInteger(args, key, 1, 65535, text, error)) {
    return false;
  }
  out = std::stoi(text);
  return true;
}

}  // namespace

bool parseSessionArgs(const json& args, bool attach, SessionArgs& out, std::string& error) {
  icdclient::LaunchOptions& l = out.launch;
  // "program" is required; the other strings are optional.
  if (!getString(args, "program", l.object, true, error) || !getString(args, "sourceDir", l.sourceDir, false, error) ||
      !getString(args, "workspaceFolder", out.workspaceFolder, false, error)) {
    return false;
  }
  std::string core;
  if (!getBool(args, "sim", l.sim, error) || !getBool(args, "stopOnEntry", out.stopOnEntry, error) ||
      !getInteger(args, "programWords", 1, 32768, l.core.programWords, error) ||
      !getString(args, "core", core, false, error) ||
      !getInteger(args, "ramBanks", 0, 32, l.core.ramBanks, error) ||
      !getInteger(args, "sfrBanks", 0, 32, l.core.sfrBanks, error) ||
      !getBool(args, "highBreak", l.core.highBreak, error) || !getBool(args, "pc14", l.core.pc14, error) ||
      !getBool(args, "pc15", l.core.pc15, error) ||
      !getString(args, "serverProgram", l.serverProgram, false, error) ||
      !getString(args, "simProgram", l.simProgram, false, error)) {
    return false;
  }
  // An empty core means it was not given.
  if (!core.empty() && core != "00" && core != "01" && core != "02") {
    error = "\"core\" must be \"00\", \"01\" or \"02\"";
    return false;
  }
  l.core.core = core;
  if (args.contains("simArguments")) {
    if (!args["simArguments"].is_array()) {
      error = "\"simArguments\" must be a list of strings";
      return false;
    }
    for (const json& a : args["simArguments"]) {
      if (!a.is_string()) {
        error = "\"simArguments\" must be a list of strings";
        return false;
      }
      l.simExtraArguments.push_back(a.get<std::string>());
    }
  }
  std::string port;
  if (!getString(args, "icdPort", port, false, error)) {
    return false;
  }
  if (!port.empty()) {
    // The serial port reaches the server through the ICD_SERIAL_PORTS environment variable.
    l.serverEnvironment.emplace_back("ICD_SERIAL_PORTS", port);
  }
  if (args.contains("voltage")) {
    if (!args["voltage"].is_number()) {
      error = "\"voltage\" must be a number of volts";
      return false;
    }
    out.voltage = args["voltage"].get<double>();
    // The range includes both ends; when "voltage" is absent the default 5.0 stays.
    if (!(out.voltage >= 0 && out.voltage <= 25.5)) {
      error = "\"voltage\" must be from 0 to 25.5";
      return false;
    }
  }
  // Host and ports are read only for attach; the host defaults to 127.0.0.1.
  if (attach) {
    if (!getString(args, "host", out.host, false, error) || !getPort(args, "requestPort", out.requestPort, error) ||
        !getPort(args, "eventPort", out.eventPort, error)) {
      return false;
    }
  }
  return true;
}

}  // namespace icddap
