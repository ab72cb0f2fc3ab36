// The adapter's requests that read and write the target: breakpoints, the
// stack, the values (through the values view), memory, and the disassembly.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>

#include "client/dap/adapter.h"
#include "client/dap/base64.h"
#include "client/dap/request_args.h"

namespace icddap {

using icdclient::Command;
using icdclient::MemoryCell;

namespace {

// Requests past this count are still kept, each with a problem, so the answer has one row for
// every item the editor sent.
constexpr size_t kMaxBreakpoints = 256;   // of one file, or instruction breakpoints
constexpr long kDataSpace = 0x10000;     // the ICD addresses data memory with 16 bits
constexpr long kRangeChunk = 4096;       // bytes per range read
constexpr long kMaxWriteBytes = 4096;
constexpr long kMaxInstructions = 4096;
// Bounds the addresses a reference or an instruction breakpoint may name; disassembly rows are
// bounded by programWords_ instead.
constexpr long kProgramSpace = 0x8000;   // program word addresses (15-bit program counter at most)

// Text after the last '/' or '\\', or the whole path when it has neither: "src/main.asm" gives
// "main.asm".
std::string baseName(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// Tries sourceDir_ first, then its parent, and returns the absolute, normalized path of the first
// regular file found there. It returns an empty string for an empty name or when neither folder
// holds the file. Errors go to ec, so a bad path gives no exception.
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

// Only the armed breakpoint is verified. A line breakpoint reports codeLine when one was found,
// else the line asked for, in the editor's counting. Its message is, in this order: the
// inexact-stop note for the armed one, its own problem, or which breakpoint holds the target's
// single slot.
json Adapter::breakpointState(const UserBreakpoint& bp) const {
  json state{{"id", bp.id}, {"verified", bp.id == breakpointId_}};
  if (bp.path.empty()) {
    if (bp.address >= 0) state["instructionReference"] = hex(static_cast<uint32_t>(bp.address), 4);
  } else {
    // With lines counted from 0, codeLine 12 is reported as 11.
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
  // Ids start at 1, so with breakpointId_ 0 no entry matches and the text stays "none".
  std::string armed = "none";
  for (const UserBreakpoint& other : breakpoints_) {
    if (other.id != breakpointId_) continue;
    armed = other.path.empty() ? hex(static_cast<uint32_t>(other.address), 4)
                               : baseName(other.path) + ":" + std::to_string(other.codeLine);
  }
  state["message"] = "not armed: the target has one breakpoint, the one set last (" + armed + ")";
  return state;
}

// Works newest first over the breakpoints that have no problem. Finding the armed one first means
// the target needs no change. A refused set marks that breakpoint with a problem and tries the
// next older one. When none can be armed, the target's breakpoint is cleared.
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
    // With the connection closed, no later candidate could be set, so the request fails instead of
    // marking every breakpoint.
    if (!link_.isOpen()) {
      out_.error(request, "set the breakpoint: " + o.error);
      return false;
    }
    bp->problem = byLine ? "not set: " + o.error : "not set: the debug server refused the address";
  }
  // Reached when no candidate was armed, including when the one armed before was removed or was
  // just marked with a problem.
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
      // The whole earlier entry is copied, so its codeLine and problem from before replace the
      // ones just worked out.
      bp = *same;
      kept.push_back(bp.id);
    } else {
      bp.id = nextBreakpointId_++;
      bp.order = ++breakpointOrder_;
    }
  }
  // Every entry of this path goes before the new list is added, so breakpoints the editor dropped
  // disappear.
  std::erase_if(breakpoints_, [&](const UserBreakpoint& bp) { return bp.path == path; });
  breakpoints_.insert(breakpoints_.end(), wanted.begin(), wanted.end());
  // The id armed before, to find the other files' breakpoints whose verified state changed.
  const int before = breakpointId_;
  // armLatest has already answered the request with an error.
  if (!armLatest(request)) return;
  json answer = json::array();
  for (const UserBreakpoint& bp : wanted) answer.push_back(breakpointState(bp));
  out_.response(request, true, json{{"breakpoints", answer}});
  // Breakpoints of other files whose state changed: the one disarmed, the
  // one armed in its place.
  for (const UserBreakpoint& bp : breakpoints_) {
    // True when the breakpoint was armed before and is not now, or the reverse; this file's own
    // entries already went out in the response.
    if (bp.path != path && (bp.id == before) != (bp.id == breakpointId_)) {
      out_.event("breakpoint", json{{"reason", "changed"}, {"breakpoint", breakpointState(bp)}});
    }
  }
}

// The key is source.path, else source.name. An empty one becomes "?", so a nameless source never
// shares the empty key of the instruction breakpoints.
void Adapter::setBreakpoints(const json& request) {
  const json& args = request["arguments"];
  const json source = args.contains("source") && args["source"].is_object() ? args["source"] : json::object();
  const std::string path = source.contains("path") ? source.value("path", "") : source.value("name", "");
  const std::string file = baseName(path);
  const json list = args.contains("breakpoints") && args["breakpoints"].is_array() ? args["breakpoints"] : json::array();
  // A file name that is not a valid field gets no code lines, so each of its breakpoints is marked
  // with the no-code problem. lower_bound below needs this list in ascending order.
  const std::vector<int> withCode = icdclient::validField(file) ? program_.codeLines(file) : std::vector<int>();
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
    // Replaces any earlier problem, from the 257th item on.
    if (wanted.size() >= kMaxBreakpoints) bp.problem = "not set: more than 256 breakpoints in one file";
    wanted.push_back(bp);
  }
  replaceBreakpoints(request, path.empty() ? "?" : path, std::move(wanted));
}

// These breakpoints are kept under the empty path, and each valid one has an address instead of a
// line.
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
    // The reference must parse within 0 to 0x7fff. The offset is added only after it parses, and
    // the sum must be 1 to 0x7fff: "0x10" with offset -16 gives 0 and is refused.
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

// Answers with a single frame, for the program counter. Its position comes from the controller
// when it has one, else from a CurrentPosition command.
void Adapter::stackTrace(const json& request) {
  if (!needHalted(request)) return;
  const std::optional<uint32_t> pc = control_.pc();
  if (!pc) return out_.error(request, "read the program counter: no answer from the debug server");
  std::optional<icdclient::SourceLine> here = control_.position();
  if (!here) {
    // On failure call has already answered the request.
    const auto position = call(request, Command::CurrentPosition, {}, "read the position");
    if (!position) return;
    const auto& p = std::get<icdclient::Position>(*position);
    here = icdclient::SourceLine{p.file, p.line};
  }
  // The frame is named after the routine at the PC, or after the PC in hex when no routine is
  // known there.
  const std::string routine = program_.nameAt(*pc);
  json frame{{"id", 1},
             {"name", routine.empty() ? hex(*pc, 4) : routine},
             {"line", 0},
             {"column", 0},
             {"instructionPointerReference", hex(*pc, 4)}};
  // Without a file the frame keeps line and column 0 and has no source.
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

// what selects the view's request through a pointer to member. With halted false the request is
// answered whether or not the target runs. An EvalError becomes the error answer.
void Adapter::answerValues(const json& request, json (VariablesView::*what)(const json&), bool halted) {
  if (halted && !needHalted(request)) return;
  json body;
  try {
    body = (values_.*what)(request["arguments"]);
  } catch (const icdclient::EvalError& e) {
    out_.error(request, e.what());
    // A connection that closed during the request is handled now rather than left for the main
    // loop's wait.
    if (!link_.isOpen()) pollEvents();
    return;
  }
  out_.response(request, true, std::move(body));
  if (values_.wrote() && invalidatedEvents_) {
    // What the other rows, the watches and the memory views show may have changed.
    out_.event("invalidated", json{{"areas", json::array({"variables"})}});
  }
  if (!link_.isOpen()) pollEvents();
}

// A start outside data memory, or a count of zero or less, is still a success, with every byte
// unreadable. Reads go in 4096-byte chunks. A start of 0x1000 with a count of 10000 reads 4096,
// 4096 and 1808 bytes.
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
  // Clamped to the end of data memory: start 0xff00 with a count of 0x200 reads 0x100 bytes and
  // reports 0x100 unreadable.
  const long readable = count < kDataSpace - start ? count : kDataSpace - start;
  std::string bytes;
  for (long at = start; at < start + readable; at += kRangeChunk) {
    const long n = start + readable - at < kRangeChunk ? start + readable - at : kRangeChunk;
    const auto cells = call(request, Command::ReadDataRange, {std::to_string(at), std::to_string(n)}, "read memory");
    if (!cells) return;
    long expected = at;
    for (const MemoryCell& cell : std::get<std::vector<MemoryCell>>(*cells)) {
      // Cells must arrive in address order from at; the first missing address ends the data.
      if (static_cast<long>(cell.address) != expected) break;  // a gap: the rest is unreadable
      bytes.push_back(static_cast<char>(cell.value & 0xFF));
      ++expected;
    }
    // A short chunk ends the read; every byte after it counts as unreadable through count minus
    // the bytes read.
    if (expected != at + n) break;
  }
  out_.response(request, true,
                json{{"address", hex(static_cast<uint32_t>(start), 4)},
                     {"data", base64Encode(bytes)},
                     {"unreadableBytes", count - static_cast<long>(bytes.size())}});
}

// The text length is checked before decoding: 4096 bytes are at most 5465 characters of base64.
// Bytes are written one command at a time, so a failure partway leaves the earlier bytes written,
// and call answers the error.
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
  // The last byte must be at most 0xffff: 3 bytes from 0xfffe would reach 0x10001 and are refused.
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

// The first row may lie outside program memory. Exactly count rows are always returned.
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
    // programWords_, not kProgramSpace, bounds the rows, so a reference the parser accepts may
    // still give padding rows.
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
    // A word with no decoded text is shown as raw data.
    item["instruction"] = text.empty() ? ".word " + hex(*word, 4) : text;
    const std::string routine = program_.nameAt(static_cast<uint32_t>(address));
    if (!routine.empty()) item["symbol"] = routine;
    // lineAt gives null when no source line covers the address; the row then has no location.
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
