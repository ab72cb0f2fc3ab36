/*
 * Reads and caches source files for listings. load looks a name up in each source directory in
 * turn and then as given, reads it through readLines into lines without their ends, and keeps the
 * outcome in files_, a failed read included. line, lineCount and listing all go through load, so a
 * file is read again only after the cache, holding at most kMaxFiles entries, has been emptied.
 * parentDirectory is a separate path helper.
 */
#include "client/cli/source_files.h"

#include <fstream>
#include <iterator>

namespace icdclient {

namespace {

std::optional<std::vector<std::string>> readLines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return std::nullopt;
  }
  std::string text;
  text.reserve(4096);
  char buffer[65536];
  // Testing gcount keeps the last short chunk: read fails at end of file but may still have filled
  // part of the buffer.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    text.append(buffer, static_cast<size_t>(in.gcount()));
    if (text.size() > SourceFiles::kMaxFileBytes) {
      return std::nullopt;
    }
  }
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      end = text.size();
    }
    std::string line = text.substr(start, end - start);
    // A "\r\n" end loses its '\r' as well. A final '\n' adds no empty line, and a last line
    // without '\n' is still kept.
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

}  // namespace

std::string parentDirectory(const std::string& dir) {
  std::string d = dir;
  // Trailing separators are dropped, but a lone "/" is kept. For example, "a/b/" becomes "a/b" and
  // gives "a", "/x" gives "/", "b" gives "." and "." gives "..".
  while (d.size() > 1 && (d.back() == '/' || d.back() == '\\')) {
    d.pop_back();
  }
  const size_t slash = d.find_last_of("/\\");
  if (slash == std::string::npos) {
    return d == "." ? ".." : ".";
  }
  return slash == 0 ? d.substr(0, 1) : d.substr(0, slash);
}

const std::vector<std::string>* SourceFiles::load(const std::string& file) {
  auto it = files_.find(file);
  if (it == files_.end()) {
    // A full cache is emptied as a whole rather than losing one entry, and this also ends the
    // validity of every pointer load returned earlier.
    if (files_.size() >= kMaxFiles) {
      files_.clear();
    }
    std::optional<std::vector<std::string>> lines;
    for (const std::string& dir : directories_) {
      if ((lines = readLines(dir + "/" + file))) {
        break;
      }
    }
    if (!lines) {
      lines = readLines(file);
    }
    // A failed read is cached as none as well, so an unreadable name is not looked up again on
    // every call.
    it = files_.emplace(file, std::move(lines)).first;
  }
  return it->second ? &*it->second : nullptr;
}

std::optional<std::string> SourceFiles::line(const std::string& file, long line) {
  const std::vector<std::string>* lines = load(file);
  if (lines == nullptr || line < 1 || static_cast<size_t>(line) > lines->size()) {
    return std::nullopt;
  }
  return (*lines)[static_cast<size_t>(line - 1)];
}

long SourceFiles::lineCount(const std::string& file) {
  const std::vector<std::string>* lines = load(file);
  return lines == nullptr ? 0 : static_cast<long>(lines->size());
}

std::vector<std::string> SourceFiles::listing(const std::string& file, long first, long last, long marked) {
  std::vector<std::string> out;
  for (long n = first < 1 ? 1 : first; n <= last; ++n) {
    const std::optional<std::string> text = line(file, n);
    if (!text) {
      break;
    }
    out.push_back((n == marked ? ">" : " ") + std::to_string(n) + "\t" + *text);
  }
  return out;
}

}  // namespace icdclient
