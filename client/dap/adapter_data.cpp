// The adapter's requests that read and write the target: breakpoints, the
// stack, scopes and variables, memory, and the disassembly.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>

#include "client/dap/adapter.h"
#include "client/dap/base64.h"

namespace icddap {

using icdclient::Command;
using icdclient::MemoryCell;
using icdclient::Registers;
using icdclient::WatchedVariable;

namespace {

constexpr int kRegistersRef = 1;
constexpr int kVariablesRef = 2;
constexpr size_t kMaxVariables = 256;
constexpr size_t kMaxBreakpoints = 256;   // of one file, or instruction breakpoints
constexpr long kDataSpace = 0x10000;     // the ICD addresses data memory with 16 bits
constexpr long kRangeChunk = 4096;       // bytes per range read
constexpr long kMaxWriteBytes = 4096;
constexpr long kMaxInstructions = 4096;
constexpr long kProgramSpace = 0x8000;   // program word addresses (15-bit program counter at most)

std::string hex(uint32_t value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*x", digits, value);
  return text;
}

// A number as users and memory references write it: decimal, or hexadecimal
// after 0x; a leading '-' allowed when negative is.
bool parseNumber(std::string text, long min, long max, long& value) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  size_t at = 0;
  while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
  bool negative = false;
  if (at < text.size() && text[at] == '-') {
    negative = true;
    ++at;
  }
  int base = 10;
  if (text.size() - at > 2 && text[at] == '0' && (text[at + 1] == 'x' || text[at + 1] == 'X')) {
    base = 16;
    at += 2;
  }
  if (at >= text.size() || text.size() - at > 8) return false;
  long v = 0;
  for (; at < text.size(); ++at) {
    const int c = std::tolower(static_cast<unsigned char>(text[at]));
    const int d = c >= '0' && c <= '9' ? c - '0' : base == 16 && c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (d < 0) return false;
    v = v * base + d;
  }
  v = negative ? -v : v;
  if (v < min || v > max) return false;
  value = v;
  return true;
}

long jsonInteger(const json& args, const char* key, long fallback) {
  if (!args.contains(key)) return fallback;
  if (!args[key].is_number_integer()) throw json::type_error::create(302, std::string(key) + " must be a whole number", nullptr);
  const long long v = args[key].get<long long>();
  return v < -0x40000000LL ? -0x40000000L : v > 0x40000000LL ? 0x40000000L : static_cast<long>(v);
}

std::string baseName(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string variableValue(const WatchedVariable& v) { return std::to_string(v.value); }

}  // namespace

std::string Adapter::sourcePath(const std::string& file) const {
  std::error_code ec;
  for (const std::filesystem::path& dir : {std::filesystem::path(sourceDir_),
                                           std::filesystem::path(sourceDir_).parent_path()}) {
    const std::filesystem::path p = dir / file;
    if (!file.empty() && std::filesystem::is_regular_file(p, ec)) {
      return std::filesystem::absolute(p, ec).lexically_normal().string();
    }
  }
  return "";
}

// The lines of the file that have code, by the object's line entries, in
// order.
std::vector<long> Adapter::codeLines(const std::string& file) const {
  std::vector<long> lines;
  for (uint32_t address = 0; address < static_cast<uint32_t>(programWords_); ++address) {
    const icdclient::SourceLine* at = program_.lineAt(address);
    if (at != nullptr && at->file == file) lines.push_back(at->line);
  }
  std::sort(lines.begin(), lines.end());
  lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
  return lines;
}

json Adapter::breakpointState(const UserBreakpoint& bp) const {
  json state{{"id", bp.id}, {"verified", bp.id == breakpointId_}};
  if (bp.path.empty()) {
    if (bp.address >= 0) state["instructionReference"] = hex(static_cast<uint32_t>(bp.address), 4);
  } else {
    state["line"] = (bp.codeLine != 0 ? bp.codeLine : bp.line) - (linesStartAt1_ ? 0 : 1);
  }
  if (bp.id == breakpointId_) {
    if (!bp.path.empty() && !control_.breakpoint().exact) {
      state["message"] = "the ICD stops after the line's first instruction";
    }
    return state;
  }
  if (!bp.problem.empty()) {
    state["message"] = bp.problem;
    return state;
  }
  std::string armed = "none";
  for (const UserBreakpoint& other : breakpoints_) {
    if (other.id != breakpointId_) continue;
    armed = other.path.empty() ? hex(static_cast<uint32_t>(other.address), 4)
                               : baseName(other.path) + ":" + std::to_string(other.codeLine);
  }
  state["message"] = "not armed: the target has one breakpoint, the one set last (" + armed + ")";
  return state;
}

bool Adapter::armLatest(const json& request) {
  std::vector<UserBreakpoint*> candidates;
  for (UserBreakpoint& bp : breakpoints_) {
    if (bp.problem.empty()) candidates.push_back(&bp);
  }
  std::sort(candidates.begin(), candidates.end(),
            [](const UserBreakpoint* a, const UserBreakpoint* b) { return a->order > b->order; });
  for (UserBreakpoint* bp : candidates) {
    if (bp->id == breakpointId_) return true;
    const bool byLine = !bp->path.empty();
    const icdclient::ControlOutcome o =
        byLine ? control_.setBreakpoint(baseName(bp->path), static_cast<int>(bp->codeLine))
               : control_.setBreakpointAt(static_cast<uint32_t>(bp->address));
    if (o.ok) {
      breakpointId_ = bp->id;
      return true;
    }
    if (!link_.isOpen()) {
      out_.error(request, "set the breakpoint: " + o.error);
      return false;
    }
    bp->problem = byLine ? "not set: " + o.error : "not set: the debug server refused the address";
  }
  if (breakpointId_ != 0) {
    if (const icdclient::ControlOutcome o = control_.clearBreakpoint(); !o.ok) {
      out_.error(request, "clear the breakpoint: " + o.error);
      return false;
    }
    breakpointId_ = 0;
  }
  return true;
}

void Adapter::replaceBreakpoints(const json& request, const std::string& path, std::vector<UserBreakpoint> wanted) {
  // Breakpoints kept from before keep their id and age; new ones are the
  // latest, in the order given.
  std::vector<int> kept;
  for (UserBreakpoint& bp : wanted) {
    const auto same = std::find_if(breakpoints_.begin(), breakpoints_.end(), [&](const UserBreakpoint& old) {
      return old.path == path && old.line == bp.line && old.address == bp.address &&
             std::find(kept.begin(), kept.end(), old.id) == kept.end();
    });
    if (same != breakpoints_.end()) {
      bp = *same;
      kept.push_back(bp.id);
    } else {
      bp.id = nextBreakpointId_++;
      bp.order = ++breakpointOrder_;
    }
  }
  std::erase_if(breakpoints_, [&](const UserBreakpoint& bp) { return bp.path == path; });
  breakpoints_.insert(breakpoints_.end(), wanted.begin(), wanted.end());
  const int before = breakpointId_;
  if (!armLatest(request)) return;
  json answer = json::array();
  for (const UserBreakpoint& bp : wanted) answer.push_back(breakpointState(bp));
  out_.response(request, true, json{{"breakpoints", answer}});
  // Breakpoints of other files whose state changed: the one disarmed, the
  // one armed in its place.
  for (const UserBreakpoint& bp : breakpoints_) {
    if (bp.path != path && (bp.id == before) != (bp.id == breakpointId_)) {
      out_.event("breakpoint", json{{"reason", "changed"}, {"breakpoint", breakpointState(bp)}});
    }
  }
}

void Adapter::setBreakpoints(const json& request) {
  const json& args = request["arguments"];
  const json source = args.contains("source") && args["source"].is_object() ? args["source"] : json::object();
  const std::string path = source.contains("path") ? source.value("path", "") : source.value("name", "");
  const std::string file = baseName(path);
  const json list = args.contains("breakpoints") && args["breakpoints"].is_array() ? args["breakpoints"] : json::array();
  const std::vector<long> withCode = icdclient::validField(file) ? codeLines(file) : std::vector<long>();
  std::vector<UserBreakpoint> wanted;
  for (const json& item : list) {
    UserBreakpoint bp;
    bp.path = path.empty() ? "?" : path;
    bp.line = jsonInteger(item, "line", 0) + (linesStartAt1_ ? 0 : 1);
    // A line without code moves to the next line with code.
    const auto next = std::lower_bound(withCode.begin(), withCode.end(), bp.line);
    if (next != withCode.end()) {
      bp.codeLine = *next;
    } else {
      bp.problem = "not set: no code at this line or below it in " + file;
    }
    if (wanted.size() >= kMaxBreakpoints) bp.problem = "not set: more than 256 breakpoints in one file";
    wanted.push_back(bp);
  }
  replaceBreakpoints(request, path.empty() ? "?" : path, std::move(wanted));
}

void Adapter::setInstructionBreakpoints(const json& request) {
  const json& args = request["arguments"];
  const json list = args.contains("breakpoints") && args["breakpoints"].is_array() ? args["breakpoints"] : json::array();
  std::vector<UserBreakpoint> wanted;
  for (const json& item : list) {
    UserBreakpoint bp;
    long address = 0;
    if (wanted.size() >= kMaxBreakpoints) {
      bp.problem = "not set: more than 256 instruction breakpoints";
      wanted.push_back(bp);
      continue;
    }
    if (parseNumber(item.value("instructionReference", ""), 0, kProgramSpace - 1, address) &&
        (address += jsonInteger(item, "offset", 0)) >= 1 && address < kProgramSpace) {
      bp.address = address;
    } else {
      bp.problem = "not set: a breakpoint address is a program word address from 1 to 0x7fff";
    }
    wanted.push_back(bp);
  }
  replaceBreakpoints(request, "", std::move(wanted));
}

void Adapter::stackTrace(const json& request) {
  if (!needHalted(request)) return;
  const std::optional<uint32_t> pc = control_.pc();
  if (!pc) return out_.error(request, "read the program counter: no answer from the debug server");
  std::optional<icdclient::SourceLine> here = control_.position();
  if (!here) {
    const auto position = call(request, Command::CurrentPosition, {}, "read the position");
    if (!position) return;
    const auto& p = std::get<icdclient::Position>(*position);
    here = icdclient::SourceLine{p.file, p.line};
  }
  const std::string routine = program_.nameAt(*pc);
  json frame{{"id", 1},
             {"name", routine.empty() ? hex(*pc, 4) : routine},
             {"line", 0},
             {"column", 0},
             {"instructionPointerReference", hex(*pc, 4)}};
  if (!here->file.empty()) {
    json source{{"name", here->file}};
    const std::string path = sourcePath(here->file);
    if (!path.empty()) source["path"] = path;
    frame["source"] = source;
    frame["line"] = here->line - (linesStartAt1_ ? 0 : 1);
    frame["column"] = linesStartAt1_ ? 1 : 0;
  }
  out_.response(request, true, json{{"stackFrames", json::array({frame})}, {"totalFrames", 1}});
}

void Adapter::scopes(const json& request) {
  out_.response(request, true,
                json{{"scopes", json::array({{{"name", "Registers"},
                                              {"presentationHint", "registers"},
                                              {"variablesReference", kRegistersRef},
                                              {"expensive", false}},
                                             {{"name", "Variables"},
                                              {"presentationHint", "locals"},
                                              {"variablesReference", kVariablesRef},
                                              {"expensive", false}}})}});
}

json Adapter::registerVariables(const Registers& regs) const {
  json list = json::array();
  list.push_back({{"name", "PC"}, {"value", hex(regs.pc, 4)}, {"variablesReference", 0}});
  for (size_t i = 0; i < regs.r.size(); ++i) {
    list.push_back({{"name", "R" + std::to_string(i)}, {"value", hex(regs.r[i], 2)}, {"variablesReference", 0}});
  }
  list.push_back({{"name", "PSW"}, {"value", hex(regs.psw, 2)}, {"variablesReference", 0}});
  list.push_back({{"name", "PCH"}, {"value", hex(regs.pch, 2)}, {"variablesReference", 0}});
  return list;
}

void Adapter::variables(const json& request) {
  const long ref = jsonInteger(request["arguments"], "variablesReference", 0);
  if (ref == kRegistersRef) {
    const auto regs = call(request, Command::CoreRegisters, {}, "read the registers");
    if (!regs) return;
    return out_.response(request, true, json{{"variables", registerVariables(std::get<Registers>(*regs))}});
  }
  if (ref != kVariablesRef) {
    return out_.response(request, true, json{{"variables", json::array()}});
  }
  json list = json::array();
  for (const auto* group : {&program_.dataSymbols(), &program_.equates()}) {
    for (const icdclient::DataSymbol& symbol : *group) {
      if (list.size() >= kMaxVariables || !icdclient::validField(symbol.name)) continue;
      const auto reply = call(request, Command::WatchVariable, {symbol.name}, "read a variable");
      if (!reply) return;
      const WatchedVariable& v = std::get<WatchedVariable>(*reply);
      json item{{"name", symbol.name}, {"variablesReference", 0}};
      item["value"] = v.found ? variableValue(v) : "(not known to the debug server)";
      item["memoryReference"] = hex(v.found ? v.address : symbol.address, 4);
      list.push_back(item);
    }
  }
  out_.response(request, true, json{{"variables", list}});
}

void Adapter::setVariable(const json& request) {
  const json& args = request["arguments"];
  const long ref = jsonInteger(args, "variablesReference", 0);
  const std::string name = args.value("name", "");
  long value = 0;
  if (!parseNumber(args.value("value", ""), -128, 255, value)) {
    return out_.error(request, "a value is a byte: 0 to 255 (or -128 to -1), decimal or 0x hexadecimal");
  }
  value &= 0xFF;
  if (ref == kRegistersRef) {
    if (name.size() != 2 || name[0] != 'R' || name[1] < '0' || name[1] > '7') {
      return out_.error(request, "only R0..R7 can be written; " + name + " cannot");
    }
    if (!call(request, Command::WriteCoreRegister, {name.substr(1), std::to_string(value)}, "write the register"))
      return;
    const auto regs = call(request, Command::CoreRegisters, {}, "read the registers");
    if (!regs) return;
    return out_.response(request, true, json{{"value", hex(std::get<Registers>(*regs).r[static_cast<size_t>(name[1] - '0')], 2)}});
  }
  if (!icdclient::validField(name)) return out_.error(request, "no variable '" + name + "'");
  const auto found = call(request, Command::WatchVariable, {name}, "find the variable");
  if (!found) return;
  const WatchedVariable& v = std::get<WatchedVariable>(*found);
  if (!v.found) return out_.error(request, "no variable '" + name + "'");
  if (!call(request, Command::WriteDataByte, {std::to_string(v.address), std::to_string(value)}, "write the variable"))
    return;
  const auto now = call(request, Command::WatchVariable, {name}, "read the variable");
  if (!now) return;
  out_.response(request, true, json{{"value", variableValue(std::get<WatchedVariable>(*now))}});
}

void Adapter::evaluate(const json& request) {
  std::string expression = request["arguments"].value("expression", "");
  while (!expression.empty() && std::isspace(static_cast<unsigned char>(expression.back()))) expression.pop_back();
  while (!expression.empty() && std::isspace(static_cast<unsigned char>(expression.front()))) expression.erase(0, 1);
  if (!expression.empty() && expression[0] == '*') {
    long address = 0;
    if (!parseNumber(expression.substr(1), 0, kDataSpace - 1, address)) {
      return out_.error(request, "*ADDR takes a data address from 0 to 0xffff");
    }
    const auto cells = call(request, Command::ReadDataRange, {std::to_string(address), "1"}, "read memory");
    if (!cells) return;
    const auto& list = std::get<std::vector<MemoryCell>>(*cells);
    if (list.empty()) return out_.error(request, "the debug server gave no byte at " + hex(static_cast<uint32_t>(address), 4));
    return out_.response(request, true,
                         json{{"result", hex(list[0].value & 0xFF, 2)},
                              {"variablesReference", 0},
                              {"memoryReference", hex(static_cast<uint32_t>(address), 4)}});
  }
  std::string upper;
  for (char c : expression) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  static const char* const kRegisters[] = {"PC", "R0", "R1", "R2", "R3", "R4", "R5", "R6", "R7", "PSW", "PCH"};
  for (size_t i = 0; i < std::size(kRegisters); ++i) {
    if (upper == kRegisters[i]) {
      const auto regs = call(request, Command::CoreRegisters, {}, "read the registers");
      if (!regs) return;
      const json list = registerVariables(std::get<Registers>(*regs));
      return out_.response(request, true, json{{"result", list[i]["value"]}, {"variablesReference", 0}});
    }
  }
  if (!icdclient::validField(expression)) {
    return out_.error(request, "evaluate takes a variable's name, a register's name (PC, R0..R7, PSW, PCH) or *ADDR");
  }
  const auto reply = call(request, Command::WatchVariable, {expression}, "read the variable");
  if (!reply) return;
  const WatchedVariable& v = std::get<WatchedVariable>(*reply);
  if (!v.found) return out_.error(request, "no variable '" + expression + "'");
  out_.response(request, true,
                json{{"result", variableValue(v)}, {"variablesReference", 0}, {"memoryReference", hex(v.address, 4)}});
}

void Adapter::readMemory(const json& request) {
  const json& args = request["arguments"];
  long base = 0;
  if (!parseNumber(args.value("memoryReference", ""), 0, kDataSpace - 1, base)) {
    return out_.error(request, "a memory reference is a data address from 0 to 0xffff");
  }
  const long start = base + jsonInteger(args, "offset", 0);
  long count = jsonInteger(args, "count", 0);
  if (start < 0 || start >= kDataSpace || count <= 0) {
    return out_.response(request, true, json{{"address", hex(static_cast<uint32_t>(start < 0 ? 0 : start), 4)},
                                             {"unreadableBytes", count > 0 ? count : 0}});
  }
  const long readable = count < kDataSpace - start ? count : kDataSpace - start;
  std::string bytes;
  for (long at = start; at < start + readable; at += kRangeChunk) {
    const long n = start + readable - at < kRangeChunk ? start + readable - at : kRangeChunk;
    const auto cells = call(request, Command::ReadDataRange, {std::to_string(at), std::to_string(n)}, "read memory");
    if (!cells) return;
    long expected = at;
    for (const MemoryCell& cell : std::get<std::vector<MemoryCell>>(*cells)) {
      if (static_cast<long>(cell.address) != expected) break;  // a gap: the rest is unreadable
      bytes.push_back(static_cast<char>(cell.value & 0xFF));
      ++expected;
    }
    if (expected != at + n) break;
  }
  out_.response(request, true,
                json{{"address", hex(static_cast<uint32_t>(start), 4)},
                     {"data", base64Encode(bytes)},
                     {"unreadableBytes", count - static_cast<long>(bytes.size())}});
}

void Adapter::writeMemory(const json& request) {
  const json& args = request["arguments"];
  long base = 0;
  if (!parseNumber(args.value("memoryReference", ""), 0, kDataSpace - 1, base)) {
    return out_.error(request, "a memory reference is a data address from 0 to 0xffff");
  }
  const long start = base + jsonInteger(args, "offset", 0);
  std::string bytes;
  const std::string data = args.value("data", "");
  if (data.size() > kMaxWriteBytes * 4 / 3 + 4 || !base64Decode(data, bytes)) {
    return out_.error(request, "the data must be base64 of at most 4096 bytes");
  }
  if (start < 0 || start + static_cast<long>(bytes.size()) > kDataSpace) {
    return out_.error(request, "the bytes would run outside data memory (0 to 0xffff)");
  }
  for (size_t i = 0; i < bytes.size(); ++i) {
    const std::string value = std::to_string(static_cast<unsigned char>(bytes[i]));
    if (!call(request, Command::WriteDataByte, {std::to_string(start + static_cast<long>(i)), value}, "write memory"))
      return;
  }
  out_.response(request, true, json{{"offset", 0}, {"bytesWritten", bytes.size()}});
}

void Adapter::disassemble(const json& request) {
  const json& args = request["arguments"];
  long base = 0;
  if (!parseNumber(args.value("memoryReference", ""), 0, kProgramSpace - 1, base)) {
    return out_.error(request, "a memory reference is a program word address from 0 to 0x7fff");
  }
  const long first = base + jsonInteger(args, "offset", 0) + jsonInteger(args, "instructionOffset", 0);
  const long count = jsonInteger(args, "instructionCount", 0);
  if (count < 0 || count > kMaxInstructions) {
    return out_.error(request, "at most 4096 instructions at a time");
  }
  // Rows outside program memory are padding with the address -1, which the
  // editor leaves out of its view (it must get count rows); words the object
  // does not hold are shown as such, at their address.
  json list = json::array();
  for (long i = 0; i < count; ++i) {
    const long address = first + i;
    if (address < 0 || address >= programWords_) {
      list.push_back({{"address", "-1"}, {"instruction", ""}, {"presentationHint", "invalid"}});
      continue;
    }
    json item{{"address", hex(static_cast<uint32_t>(address), 4)}};
    const std::optional<uint16_t> word = program_.word(static_cast<uint32_t>(address));
    if (!word) {
      item["instruction"] = "(not in the program)";
      item["presentationHint"] = "invalid";
      list.push_back(item);
      continue;
    }
    const std::string text = program_.instructionAt(static_cast<uint32_t>(address));
    item["instructionBytes"] = hex(*word, 4).substr(2);
    item["instruction"] = text.empty() ? ".word " + hex(*word, 4) : text;
    const std::string routine = program_.nameAt(static_cast<uint32_t>(address));
    if (!routine.empty()) item["symbol"] = routine;
    if (const icdclient::SourceLine* line = program_.lineAt(static_cast<uint32_t>(address))) {
      json source{{"name", line->file}};
      const std::string path = sourcePath(line->file);
      if (!path.empty()) source["path"] = path;
      item["location"] = source;
      item["line"] = line->line - (linesStartAt1_ ? 0 : 1);
    }
    list.push_back(item);
  }
  out_.response(request, true, json{{"instructions", list}});
}

}  // namespace icddap
