/*
 * Assembles source text into an object. The first pass splits the text into lines, parses each
 * one, defines labels at the current section's location counter, and acts at once on the
 * directives that move counters or define values. It claims addresses for instructions and data
 * and queues the statements whose contents need symbol values. The second pass evaluates the
 * queued statements against the complete symbol table and writes code words and data bytes. finish
 * then resolves .global names, hands label lookups to the type directives, settles the processor
 * and checks the section count; errors are capped at MAX_ERRORS and sorted by line, and an object
 * is built only when there are none.
 */
#include "tools/m16as/assembler.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "tools/m16as/encoder.h"
#include "tools/m16as/program.h"
#include "tools/m16as/type_directives.h"

namespace m16as {

namespace {

constexpr uint32_t CODE_END = 0x8000;  // words: the widest program counter has 15 bits
constexpr uint32_t DATA_END = 0x10000;  // data addresses
// evaluate rejects any running sum beyond plus or minus 2^40 after each term, so a long chain of
// additions cannot overflow int64_t.
constexpr int64_t VALUE_LIMIT = int64_t{1} << 40;
// Taken in finish when no .processor directive named one.
constexpr const char* DEFAULT_PROCESSOR = "qz5r480";

enum class section { code, data, bss };

// Picks the message by which limit was hit; with CODE_END it names word hex_text(0x7FFF).
std::string memory_end(uint32_t end) {
  return end == CODE_END ? "program memory ends at word " + hex_text(end - 1)
                         : "data memory ends at address " + hex_text(end - 1);
}

const char* section_directive(section s) {
  switch (s) {
    case section::code: return ".code";
    case section::data: return ".data";
    case section::bss: return ".bss";
  }
  return "";
}

// Two passes. The first reads every line, defines the symbols and places every
// statement at its address (every instruction is one word, so addresses never
// wait for values); statements whose operands may name later symbols are kept
// for the second pass, which evaluates them and fills in the words and bytes.
class assembler {
 public:
  // The type directives report into the same error list and evaluate through the same symbol
  // table. types_ is the last member, so every member it is handed is already constructed.
  explicit assembler(uint32_t time_stamp)
      : time_stamp_(time_stamp),
        types_(
            prog_, [this](location where, std::string message) { report(where, std::move(message)); },
            [this](const expression& e, diagnostic& error, bool now) { return evaluate(e, error, now); }) {}

  assembly run(std::string_view text) {
    uint32_t line_number = 0;
    size_t start = 0;
    while (start <= text.size() && !stopped_) {
      size_t end = text.find('\n', start);
      if (end == std::string_view::npos) end = text.size();
      ++line_number;
      if (!(end == text.size() && start == end && line_number > 1)) {
        first_pass_line(text.substr(start, end - start), line_number);
      }
      start = end + 1;
    }
    // A .func left open at the end of the text is measured up to the final code counter.
    close_function();
    for (const deferred& d : work_) {
      if (stopped_) break;
      second_pass(d);
    }
    finish();
    assembly result;
    // Second-pass errors are found after first-pass ones; the stable sort puts them all in line
    // order and keeps the order of discovery within a line.
    std::stable_sort(errors_.begin(), errors_.end(),
                     [](const diagnostic& a, const diagnostic& b) { return a.where.line < b.where.line; });
    // stopped_ is set only right after an error was added, so back() exists here.
    if (stopped_) errors_.push_back({errors_.back().where, "too many errors; stopping here"});
    result.errors = std::move(errors_);
    if (result.errors.empty()) result.object = build_object(prog_, time_stamp_);
    return result;
  }

 private:
  struct symbol_entry {
    // Absolute symbols (from .equ) live only in this table unless finish emits them for .global.
    program_symbol::kind_t kind = program_symbol::kind_t::code;
    int64_t value = 0;
    location defined_at;
    size_t index = 0;  ///< into prog_.symbols when emitted
    bool emitted = false;
  };

  // A statement placed in the first pass whose contents the second pass fills.
  struct deferred {
    statement st;
    section where = section::code;
    uint32_t address = 0;
  };

  // --- reporting and values ---

  void report(location where, std::string message) {
    // Once the cap is reached, further reports are dropped.
    if (stopped_) return;
    errors_.push_back({where, std::move(message)});
    if (errors_.size() >= MAX_ERRORS) stopped_ = true;
  }
  void report(const diagnostic& d) { report(d.where, d.message); }

  // The value of an expression. `now`: only symbols defined on earlier lines
  // count (directives that decide addresses cannot wait for the second pass).
  std::optional<int64_t> evaluate(const expression& e, diagnostic& error, bool now) const {
    // Terms are added left to right, with symbols replaced by their values: with x = 5 and y = 2,
    // x+y-3 gives 4. In the first pass symbols_ holds only earlier definitions, so now changes
    // just the message.
    int64_t sum = 0;
    for (const term& t : e.terms) {
      int64_t v = t.number;
      if (t.is_symbol) {
        const auto found = symbols_.find(t.symbol);
        if (found == symbols_.end()) {
          error = {t.where, now ? "symbol " + quoted(t.symbol) + " must be defined before this line"
                                : "undefined symbol " + quoted(t.symbol)};
          return std::nullopt;
        }
        v = found->second.value;
      }
      sum += t.negative ? -v : v;
      if (sum > VALUE_LIMIT || sum < -VALUE_LIMIT) {
        error = {t.where, "value is too large"};
        return std::nullopt;
      }
    }
    return sum;
  }

  // Each failure (not a value, unresolved or over the limit, outside low to high inclusive) is
  // reported here, and the caller only sees nullopt.
  std::optional<int64_t> value_now(const operand& op, int64_t low, int64_t high, const char* what) {
    if (op.kind != operand_kind::value) {
      report(op.where, std::string("expected ") + what);
      return std::nullopt;
    }
    diagnostic error;
    const std::optional<int64_t> v = evaluate(op.expr, error, true);
    if (!v) {
      report(error);
      return std::nullopt;
    }
    if (*v < low || *v > high) {
      report(op.expr.where, std::string(what) + " " + hex_text(*v) + " is out of range (" + hex_text(low) + " to " +
                                hex_text(high) + ")");
      return std::nullopt;
    }
    return v;
  }

  // --- symbols ---

  void define(const std::string& name, location where, program_symbol::kind_t kind, int64_t value) {
    // A duplicate is reported with the first definition's line, and the first definition stays.
    const auto [it, added] = symbols_.try_emplace(name);
    if (!added) {
      report(where, quoted(name) + " is already defined on line " + std::to_string(it->second.defined_at.line));
      return;
    }
    it->second.kind = kind;
    it->second.value = value;
    it->second.defined_at = where;
    // Absolute symbols get no entry in prog_.symbols here; code and data labels get one at once,
    // and index records where.
    if (kind == program_symbol::kind_t::absolute) return;
    it->second.emitted = true;
    it->second.index = prog_.symbols.size();
    prog_.symbols.push_back(program_symbol{});
    program_symbol& emitted = prog_.symbols.back();
    emitted.name = name;
    emitted.kind = kind;
    emitted.value = value;
  }

  void define_label(const label& l) {
    if (current_ == section::code) {
      define(l.name, l.where, program_symbol::kind_t::code, pc());
      return;
    }
    // A repeated name is reported by define and must not join the size group.
    const bool fresh = !symbols_.contains(l.name);
    define(l.name, l.where, program_symbol::kind_t::data, pc());
    if (!fresh) return;
    // Labels defined together share the data placed after them.
    if (group_has_data_) {
      size_group_.clear();
      group_has_data_ = false;
    }
    size_group_.push_back(symbols_.at(l.name).index);
  }

  void end_size_group() {
    size_group_.clear();
    group_has_data_ = false;
  }

  void close_function() {
    if (!open_function_) return;
    program_symbol& f = prog_.symbols[*open_function_];
    // The length in words from the routine's start to the code counter, or 0 if the counter stands
    // below the start.
    f.function_words = pc_[0] >= f.value ? static_cast<uint32_t>(pc_[0] - f.value) : 0;
    open_function_.reset();
  }

  // --- placing words and bytes ---

  uint32_t& pc() { return pc_[static_cast<int>(current_)]; }

  // Claims count addresses from first on in owners (address -> the line that
  // placed it), or reports the first one another line took already.
  bool claim(std::unordered_map<uint32_t, uint32_t>& owners, uint32_t first, uint32_t count, uint32_t end,
             location where, const char* unit) {
    // Written as a subtraction so first + count cannot overflow; the counters never pass end. With
    // first 0x7FFE, count 3 and end 0x8000, 3 > 2 is reported.
    if (count > end - first) {
      report(where, memory_end(end));
      return false;
    }
    // Every address is checked before any is marked, so a failed claim leaves owners unchanged.
    for (uint32_t a = first; a < first + count; ++a) {
      const auto taken = owners.find(a);
      if (taken != owners.end()) {
        report(where, std::string(unit) + " " + hex_text(a) + " is already taken by line " +
                          std::to_string(taken->second));
        return false;
      }
    }
    for (uint32_t a = first; a < first + count; ++a) owners[a] = where.line;
    return true;
  }

  // Takes count program words at the location counter for a statement.
  bool place_code(location where, uint32_t count) {
    const uint32_t first = pc_[0];
    if (!claim(code_lines_, first, count, CODE_END, where, "word")) return false;
    for (uint32_t a = first; a < first + count; ++a) {
      prog_.code[a] = 0;
      // Source line entries are recorded only while a .line is in force.
      if (source_line_ != 0) prog_.lines[a] = {static_cast<uint32_t>(current_file_), source_line_};
    }
    pc_[0] += count;
    return true;
  }

  // Takes count data bytes at the location counter of .data or .bss.
  bool place_data(location where, uint32_t count) {
    const uint32_t first = pc();
    if (!claim(data_lines_, first, count, DATA_END, where, "data address")) return false;
    // The flag marks .data bytes as holding contents; .bss bytes are placed without them.
    for (uint32_t a = first; a < first + count; ++a) prog_.data[a] = {0, current_ == section::data};
    // Every label of the open size group grows by the bytes placed after it.
    for (const size_t s : size_group_) prog_.symbols[s].data_size += count;
    group_has_data_ = true;
    pc() += count;
    return true;
  }

  // --- first pass ---

  void first_pass_line(std::string_view text, uint32_t line_number) {
    diagnostic error;
    std::optional<statement> st = parse_line(text, line_number, error);
    if (!st) {
      report(error);
      return;
    }
    // Labels are defined on every line, whatever statement follows them.
    for (const label& l : st->labels) define_label(l);
    switch (st->kind) {
      case statement::kind_t::none:
        return;
      case statement::kind_t::instruction:
        if (current_ != section::code) {
          report(st->name_at, std::string("instructions belong in .code, not in ") + section_directive(current_));
        } else if (!is_mnemonic(st->name)) {
          report(st->name_at, "unknown instruction " + quoted(st->name));
        } else {
          const uint32_t address = pc_[0];
          // Each instruction takes exactly one word; the address is kept so the second pass can
          // encode it there.
          if (place_code(st->name_at, 1)) work_.push_back({std::move(*st), section::code, address});
        }
        return;
      case statement::kind_t::directive:
        directive(std::move(*st));
        return;
    }
  }

  bool no_operands(const statement& st) {
    if (st.operands.empty()) return true;
    report(st.operands.front().where, st.name + " takes no operands");
    return false;
  }

  bool operand_count(const statement& st, size_t count, const char* what) {
    if (st.operands.size() == count) return true;
    // Points at the first surplus operand, or at the directive's name when there are too few.
    report(st.operands.size() > count ? st.operands[count].where : st.name_at, st.name + " takes " + what);
    return false;
  }

  std::string symbol_operand(const operand& op) {
    // Accepts only a value operand that is a single bare symbol; otherwise reports and returns an
    // empty name.
    const std::string_view name = op.kind == operand_kind::value ? op.expr.bare_symbol() : std::string_view();
    if (name.empty()) report(op.where, "expected a symbol name");
    return std::string(name);
  }

  // Each section keeps its own counter in pc_, so returning to a section resumes where it left
  // off.
  void switch_section(section s) {
    close_function();
    end_size_group();
    current_ = s;
  }

  // Bytes of .db operands (strings give their bytes, expressions one each).
  uint32_t db_size(const statement& st) {
    uint64_t n = 0;
    for (const operand& op : st.operands) n += op.kind == operand_kind::string ? op.text.size() : 1;
    // Clamped to DATA_END + 1 so a huge count fits 32 bits yet exceeds any free space, and claim
    // reports the end of memory; in code, (0x10001 + 1) / 2 = 0x8001 words also exceeds CODE_END.
    return static_cast<uint32_t>(std::min<uint64_t>(n, DATA_END + 1));
  }

  void directive(statement st) {
    const std::string& d = st.name;
    if (is_raw_directive(d)) {
      types_.handle(st, open_function_);
      return;
    }
    if (d == ".code" || d == ".data" || d == ".bss") {
      if (no_operands(st)) switch_section(d == ".code" ? section::code : d == ".data" ? section::data : section::bss);
    } else if (d == ".org") {
      if (!operand_count(st, 1, "one address")) return;
      const bool code = current_ == section::code;
      // The upper bound depends on the section; the function and size group end because the new
      // address does not continue them.
      const auto v = value_now(st.operands[0], 0, code ? CODE_END - 1 : DATA_END - 1, "address");
      if (!v) return;
      close_function();
      end_size_group();
      pc() = static_cast<uint32_t>(*v);
    } else if (d == ".db" || d == ".dw") {
      data_directive(std::move(st));
    } else if (d == ".ds") {
      if (!operand_count(st, 1, "one size")) return;
      const auto n = value_now(st.operands[0], 0, current_ == section::code ? CODE_END : DATA_END, "size");
      if (!n) return;
      // In .code the counter only advances: no words are claimed or written.
      if (current_ != section::code) {
        place_data(st.name_at, static_cast<uint32_t>(*n));
      } else if (*n > CODE_END - pc_[0]) {
        report(st.name_at, memory_end(CODE_END));
      } else {
        pc_[0] += static_cast<uint32_t>(*n);
      }
    } else if (d == ".equ") {
      if (!operand_count(st, 2, "a name and a value")) return;
      const std::string name = symbol_operand(st.operands[0]);
      // The value must use only symbols defined on earlier lines.
      const auto v = value_now(st.operands[1], -VALUE_LIMIT, VALUE_LIMIT, "value");
      if (!name.empty() && v) define(name, st.operands[0].where, program_symbol::kind_t::absolute, *v);
    } else if (d == ".global") {
      if (st.operands.empty()) report(st.name_at, ".global takes one or more symbol names");
      for (const operand& op : st.operands) {
        const std::string name = symbol_operand(op);
        // A name is kept once, at its first declaration; it is resolved in finish, so it may name
        // a symbol defined later.
        if (!name.empty() && global_names_.insert(name).second) globals_.emplace_back(name, op.where);
      }
    } else if (d == ".file") {
      if (!operand_count(st, 1, "one file name in double quotes")) return;
      const operand& op = st.operands[0];
      if (op.kind != operand_kind::string || op.text.empty() || op.text.find('\0') != std::string::npos) {
        report(op.where, ".file takes a file name in double quotes");
        return;
      }
      // A file named again reuses its index; a new one is appended, and its index is the old size.
      const auto known = std::find(prog_.files.begin(), prog_.files.end(), op.text);
      current_file_ = static_cast<int>(known - prog_.files.begin());
      if (known == prog_.files.end()) prog_.files.push_back(op.text);
      // Words placed after a .file get no line entry until a .line.
      source_line_ = 0;
    } else if (d == ".line") {
      if (!operand_count(st, 1, "one line number")) return;
      const auto n = value_now(st.operands[0], 1, 0xFFFF, "line number");
      if (!n) return;
      if (current_file_ < 0) {
        report(st.name_at, ".line needs a .file before it");
        return;
      }
      // Applies to every code word placed afterwards, until the next .line or .file; data bytes
      // get no line entries.
      source_line_ = static_cast<uint16_t>(*n);
    } else if (d == ".func") {
      if (!operand_count(st, 1, "the routine's name")) return;
      if (current_ != section::code) {
        report(st.name_at, ".func belongs in .code");
        return;
      }
      const std::string name = symbol_operand(st.operands[0]);
      if (name.empty()) return;
      close_function();
      const bool fresh = !symbols_.contains(name);
      define_label({name, st.operands[0].where});
      // A name already defined is reported by define, and no routine is opened.
      if (!fresh) return;
      open_function_ = symbols_.at(name).index;
      prog_.symbols[*open_function_].function = true;
    } else if (d == ".endfunc") {
      if (!no_operands(st)) return;
      if (!open_function_) {
        report(st.name_at, ".endfunc without .func");
        return;
      }
      close_function();
    } else if (d == ".processor") {
      if (!operand_count(st, 1, "a processor name")) return;
      const std::string name = symbol_operand(st.operands[0]);
      if (name.empty()) return;
      // Repeating the same processor is accepted; only a different second one is an error.
      const m16::processor_info* row = m16::find_processor_by_name(name.c_str());
      if (row == nullptr) {
        report(st.operands[0].where, "unknown processor " + quoted(name));
      } else if (processor_ != nullptr && processor_ != row) {
        report(st.name_at, ".processor names a second processor");
      } else {
        processor_ = row;
      }
    } else {
      report(st.name_at, "unknown directive " + quoted(d));
    }
  }

  void data_directive(statement st) {
    const bool words = st.name == ".dw";
    if (current_ == section::bss) {
      report(st.name_at, ".bss holds no contents: reserve space with .ds");
      return;
    }
    if (st.operands.empty()) {
      report(st.name_at, st.name + " takes one or more values");
      return;
    }
    // Every operand is checked before anything is placed, so a bad operand places nothing.
    for (const operand& op : st.operands) {
      const bool string = op.kind == operand_kind::string;
      if ((string && words) || (!string && op.kind != operand_kind::value)) {
        report(op.where, string ? "strings belong in .db" : "expected a value");
        return;
      }
    }
    const uint32_t bytes = words ? static_cast<uint32_t>(st.operands.size()) * 2 : db_size(st);
    const uint32_t address = pc();
    if (current_ == section::code) {
      // Program memory: one word per .dw value; .db bytes two to a word,
      // low byte first.
      const uint32_t count = words ? bytes / 2 : (bytes + 1) / 2;
      if (place_code(st.name_at, count)) work_.push_back({std::move(st), section::code, address});
    } else if (place_data(st.name_at, bytes)) {
      work_.push_back({std::move(st), section::data, address});
    }
  }

  // --- second pass ---

  void second_pass(const deferred& d) {
    // Without now, every symbol defined anywhere in the first pass resolves.
    const evaluator eval = [this](const expression& e, diagnostic& error) { return evaluate(e, error, false); };
    if (d.st.kind == statement::kind_t::instruction) {
      diagnostic error;
      const std::optional<uint16_t> word = encode_instruction(d.st, eval, error);
      if (word) {
        prog_.code[d.address] = *word;
      } else {
        report(error);
      }
      return;
    }
    const bool words = d.st.name == ".dw";
    std::vector<uint8_t> bytes;
    for (const operand& op : d.st.operands) {
      if (op.kind == operand_kind::string) {
        bytes.insert(bytes.end(), op.text.begin(), op.text.end());
        continue;
      }
      diagnostic error;
      const std::optional<int64_t> v = evaluate(op.expr, error, false);
      if (!v) {
        report(error);
        // An error leaves the rest of this statement at the zeros written when it was placed.
        return;
      }
      // Signed or unsigned values are accepted and stored as their low bits: .db -1 gives 0xFF.
      const int64_t low = words ? -0x8000 : -0x80;
      const int64_t high = words ? 0xFFFF : 0xFF;
      if (*v < low || *v > high) {
        report(op.expr.where, std::string(words ? "word " : "byte ") + hex_text(*v) + " is out of range (" +
                                  hex_text(low) + " to " + hex_text(high) + ")");
        return;
      }
      bytes.push_back(static_cast<uint8_t>(*v));
      // Words are stored low byte first: .dw 0x1234 gives 34 12.
      if (words) bytes.push_back(static_cast<uint8_t>(*v >> 8));
    }
    if (d.where == section::code) {
      for (size_t i = 0; i < bytes.size(); i += 2) {
        // Bytes are paired low first, and an odd last byte gets a zero high byte: 01 02 03 gives
        // words 0x0201 and 0x0003.
        const uint8_t high = i + 1 < bytes.size() ? bytes[i + 1] : 0;
        prog_.code[d.address + static_cast<uint32_t>(i / 2)] = static_cast<uint16_t>(bytes[i] | high << 8);
      }
    } else {
      for (size_t i = 0; i < bytes.size(); ++i) prog_.data[d.address + static_cast<uint32_t>(i)].value = bytes[i];
    }
  }

  void finish() {
    for (const auto& [name, where] : globals_) {
      const auto found = symbols_.find(name);
      if (found == symbols_.end()) {
        report(where, quoted(name) + " is declared .global but never defined");
        continue;
      }
      symbol_entry& s = found->second;
      // A .global absolute symbol has no entry yet, so it is emitted here in order to be exported.
      if (!s.emitted) {
        s.index = prog_.symbols.size();
        s.emitted = true;
        prog_.symbols.push_back(program_symbol{});
        prog_.symbols.back().name = name;
        prog_.symbols.back().kind = s.kind;
        prog_.symbols.back().value = s.value;
      }
      prog_.symbols[s.index].global = true;
    }
    // For each name, the lookup gives its symbol index and whether it is an emitted data label.
    types_.finish([this](const std::string& name) -> std::optional<type_directives::label_info> {
      const auto found = symbols_.find(name);
      if (found == symbols_.end()) return std::nullopt;
      const symbol_entry& s = found->second;
      return type_directives::label_info{s.index, s.emitted && s.kind == program_symbol::kind_t::data};
    });
    prog_.processor = processor_ != nullptr ? processor_ : m16::find_processor_by_name(DEFAULT_PROCESSOR);
    const auto starts = section_starts(prog_);
    if (starts.size() > MAX_SECTIONS) {
      // The error is placed on the line that claimed the first run start past the limit.
      const auto [code, address] = starts[MAX_SECTIONS];
      const uint32_t line = code ? code_lines_.at(address) : data_lines_.at(address);
      report({line, 1}, "the object would need " + std::to_string(starts.size()) +
                            " sections, one per run of consecutive addresses; it holds at most " +
                            std::to_string(MAX_SECTIONS));
    }
  }

  uint32_t time_stamp_;
  std::vector<diagnostic> errors_;
  bool stopped_ = false;

  section current_ = section::code;
  // Indexed by the section enum: 0 for .code, 1 for .data, 2 for .bss.
  uint32_t pc_[3] = {0, 0, 0};  // by section: words for .code, data addresses otherwise
  std::unordered_map<uint32_t, uint32_t> code_lines_;  // word address -> source line that placed it
  // Shared by .data and .bss, so the two can never claim the same address.
  std::unordered_map<uint32_t, uint32_t> data_lines_;
  std::unordered_map<std::string, symbol_entry> symbols_;
  std::vector<std::pair<std::string, location>> globals_;  // in the order first declared
  std::unordered_set<std::string> global_names_;
  std::vector<deferred> work_;
  program prog_;
  const m16::processor_info* processor_ = nullptr;

  // Stays -1 until a .file; .line is refused while it is.
  int current_file_ = -1;
  uint16_t source_line_ = 0;  // 0: the words placed now get no line entry
  std::optional<size_t> open_function_;  // index into prog_.symbols
  // Indices into prog_.symbols of the labels that the next placed data bytes are counted toward.
  std::vector<size_t> size_group_;
  bool group_has_data_ = false;
  type_directives types_;
};

}  // namespace

// Each call assembles with a fresh assembler, so nothing carries over between texts.
assembly assemble(std::string_view text, uint32_t time_stamp) { return assembler(time_stamp).run(text); }

std::string format_diagnostic(std::string_view file, const diagnostic& d) {
  // Gives "file:line:column: error: message".
  return std::string(file) + ":" + std::to_string(d.where.line) + ":" + std::to_string(d.where.column) +
         ": error: " + d.message;
}

}  // namespace m16as
