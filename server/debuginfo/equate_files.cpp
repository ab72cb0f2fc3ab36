#include "server/debuginfo/equate_files.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "server/debuginfo/debug_tables.h"
#include "server/startup/server_settings.h"

namespace icdserver {

namespace {

#ifdef _WIN32
constexpr char PATH_SEPARATOR = '\\';
#else
constexpr char PATH_SEPARATOR = '/';
#endif

// Lines are read in pieces of at most this many characters, a line end
// counting as one.
constexpr size_t PIECE_MAX = 1022;

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_c_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// strtol(text, &end, 16) with a 32-bit long, as on the IDE's platform: out of
// range values saturate at INT32_MIN / INT32_MAX. Returns the position after
// the number, or 0 when there are no digits.
size_t parse_hex_number(std::string_view text, int32_t* value) {
  size_t i = 0;
  while (i < text.size() && is_c_space(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // "0x" counts as a prefix only when a hex digit follows; otherwise the "0"
  // alone is the number.
  if (i + 2 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
      hex_digit(text[i + 2]) >= 0) {
    i += 2;
  }
  const size_t digits_start = i;
  uint64_t magnitude = 0;
  bool overflow = false;
  while (i < text.size() && hex_digit(text[i]) >= 0) {
    if (!overflow) {
      magnitude = magnitude * 16 + static_cast<uint64_t>(hex_digit(text[i]));
      overflow = magnitude > 0x80000000ull;
    }
    ++i;
  }
  if (i == digits_start) {
    *value = 0;
    return 0;
  }
  if (negative) {
    *value = overflow || magnitude >= 0x80000000ull ? INT32_MIN : -static_cast<int32_t>(magnitude);
  } else {
    *value = overflow || magnitude > 0x7FFFFFFFull ? INT32_MAX : static_cast<int32_t>(magnitude);
  }
  return i;
}

bool has_equ_extension(const std::string& name) {
  if (name.size() < 4) return false;
  const std::string tail = name.substr(name.size() - 4);
  return tail[0] == '.' && (tail[1] | 0x20) == 'e' && (tail[2] | 0x20) == 'q' && (tail[3] | 0x20) == 'u';
}

// Splits a text file's bytes into pieces of up to PIECE_MAX characters, each
// ending at a line end included. CR LF reads as one LF, as a text-mode read
// does; a lone CR is an ordinary character.
template <typename Visit>
void for_each_piece(const std::string& bytes, Visit visit) {
  std::string piece;
  for (size_t i = 0; i < bytes.size(); ++i) {
    char c = bytes[i];
    if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
      c = '\n';
      ++i;
    }
    piece.push_back(c);
    if (c == '\n' || piece.size() == PIECE_MAX) {
      visit(piece);
      piece.clear();
    }
  }
  if (!piece.empty()) visit(piece);
}

bool read_file(const std::string& path, std::string& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  char buffer[65536];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, got);
  const bool ok = !std::ferror(file);
  std::fclose(file);
  return ok;
}

}  // namespace

equate_entry parse_equate_line(std::string_view line) {
  size_t end = line.size();
  while (end > 0 && (line[end - 1] == '\r' || line[end - 1] == '\n' || line[end - 1] == ' ')) --end;
  line = line.substr(0, end);

  equate_entry entry{0, {}};
  const size_t number_end = parse_hex_number(line, &entry.value);
  // One separator character follows the number; a line that ends right after
  // the number has an empty name.
  if (number_end < line.size()) {
    entry.name.assign(line.substr(number_end + 1));
  }
  return entry;
}

std::vector<std::string> find_equate_files(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code error;
  const std::filesystem::path search = dir.empty() ? std::filesystem::path(".") : std::filesystem::path(dir);
  std::filesystem::directory_iterator it(search, error);
  if (error) return {};
  for (const std::filesystem::directory_entry& entry : it) {
    std::error_code type_error;
    if (!entry.is_regular_file(type_error)) continue;
    std::string name = entry.path().filename().string();
    if (has_equ_extension(name)) names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end());

  std::vector<std::string> paths;
  paths.reserve(names.size());
  const bool ends_in_separator = !dir.empty() && (dir.back() == '/' || dir.back() == '\\');
  for (const std::string& name : names) {
    if (dir.empty()) {
      paths.push_back(name);
    } else if (ends_in_separator) {
      paths.push_back(dir + name);
    } else {
      paths.push_back(dir + PATH_SEPARATOR + name);
    }
  }
  return paths;
}

void load_equate_files() {
  for (const std::string& path : find_equate_files(settings.sourceDir)) {
    load_equate_file(path);
  }
}

void load_equate_file(const std::string& path) {
  std::string bytes;
  if (!read_file(path, bytes)) return;
  load_equate_text(path, bytes);
}

void load_equate_text(const std::string& path, const std::string& bytes) {
  const char* module = keep_text(path.substr(0, path.size() >= 4 ? path.size() - 4 : 0));
  for_each_piece(bytes, [module](const std::string& piece) {
    equate_entry entry = parse_equate_line(piece);
    add_variable(make_variable_record(keep_text(std::move(entry.name)), module, entry.value));
  });
}

}  // namespace icdserver
