#include "sim/terminal_link.h"

#include <filesystem>
#include <system_error>

namespace icdsim {

namespace fs = std::filesystem;

namespace {

/// A link left by an icdsim that ended without removing it: it names a
/// terminal, in the folder where terminals are made, that is gone.
bool staleTerminalLink(const fs::path& target, const fs::path& terminal) {
  std::error_code ec;
  return target.is_absolute() && target.parent_path() == terminal.parent_path() &&
         fs::symlink_status(target, ec).type() == fs::file_type::not_found;
}

}  // namespace

bool makeTerminalLink(const std::string& path, const std::string& terminal, std::string& error) {
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(path, ec);
  if (fs::is_symlink(status)) {
    const fs::path target = fs::read_symlink(path, ec);
    if (ec || !staleTerminalLink(target, terminal)) {
      error = path + ": a link to " + target.string() + " is already there; it is not replaced";
      return false;
    }
    fs::remove(path, ec);
  } else if (fs::exists(status)) {
    error = path + ": already exists; it is not replaced";
    return false;
  }
  // Fails, rather than replaces, when something took the name meanwhile.
  fs::create_symlink(terminal, path, ec);
  if (ec) {
    error = path + ": " + ec.message();
    return false;
  }
  return true;
}

void removeTerminalLink(const std::string& path, const std::string& terminal) {
  std::error_code ec;
  if (fs::is_symlink(fs::symlink_status(path, ec)) && fs::read_symlink(path, ec) == fs::path(terminal) && !ec) {
    fs::remove(path, ec);
  }
}

}  // namespace icdsim
