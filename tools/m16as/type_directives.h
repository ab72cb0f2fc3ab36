// The directives that describe the program's C types for the debugger: tags
// with their members (.struct, .union, .enum, .member, .ends), the types of
// data labels (.type) and the symbols of a routine's scope (.param, .local,
// .static). Types are written as C type names ("unsigned char [4]",
// "struct lap *") and laid out with the default sizes of
// m16::coff::type_layout; members follow each other without padding.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tools/m16as/parser.h"
#include "tools/m16as/program.h"

namespace m16as {

class type_directives {
 public:
  using reporter = std::function<void(location, std::string)>;
  /// The value of an expression; now: only symbols of earlier lines count.
  using evaluator = std::function<std::optional<int64_t>(const expression&, diagnostic&, bool now)>;
  /// What a name is at the end of the source: its index in program::symbols
  /// and whether it is a data label; none when it is not defined there.
  struct label_info {
    size_t index = 0;
    bool data = false;
  };
  using label_lookup = std::function<std::optional<label_info>(const std::string&)>;

  type_directives(program& p, reporter report, evaluator evaluate);

  /// Handles a directive that is_raw_directive names. open_function is the
  /// routine being assembled (an index into program::symbols), if any.
  void handle(const statement& st, std::optional<size_t> open_function);

  /// At the end of the source: checks what had to wait for every symbol and
  /// tag (an open tag, pointers to tags never defined) and gives labels
  /// their types and scoped symbols their places.
  void finish(const label_lookup& lookup);

 private:
  struct piece {
    std::string text;
    location at;
  };
  struct pending_type {
    std::string label;
    c_type type;
    location at;
  };
  struct pending_place {
    size_t function = 0;
    size_t symbol = 0;
    expression place;
  };
  struct pending_tag {
    uint32_t base = 0;
    std::string name;
    location at;
  };

  std::vector<piece> split(const statement& st) const;
  bool count(const statement& st, const std::vector<piece>& pieces, size_t low, size_t high, const char* what);
  std::optional<std::string> name_of(const piece& p);
  std::optional<c_type> type_of(const piece& p, bool member, uint32_t* bit_width);
  std::optional<c_type> resolve(const m16::coff::type_name& name, location at);
  std::optional<int64_t> value_now(const piece& p, int64_t low, int64_t high, const char* what);

  void open_tag(const statement& st, const std::vector<piece>& pieces);
  void member(const statement& st, const std::vector<piece>& pieces);
  void add_member(const statement& st, const std::vector<piece>& pieces);
  void close_tag(const statement& st, const std::vector<piece>& pieces);
  void scoped(const statement& st, const std::vector<piece>& pieces, std::optional<size_t> open_function);
  void close_bit_unit();

  program& p_;
  reporter report_;
  evaluator evaluate_;
  std::map<std::string, size_t> tags_;  // name -> index into program::tags
  std::map<size_t, location> tag_lines_;  // where each tag was opened
  std::map<std::string, std::string> enumerators_;  // name -> its enum
  std::optional<size_t> open_tag_;
  bool member_failed_ = false;  // a .member of the open tag had an error
  // Layout of the open struct: the next free byte and the storage unit that
  // bit fields are being packed into.
  uint32_t offset_ = 0;
  uint32_t bit_unit_start_ = 0;
  uint32_t bit_unit_size_ = 0;
  uint32_t bits_used_ = 0;
  int64_t next_enumerator_ = 0;
  std::vector<pending_type> types_;
  std::vector<pending_place> places_;
  std::vector<pending_tag> pointed_tags_;
};

}  // namespace m16as
