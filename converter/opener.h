// Hands a file to the desktop's program for its type (the shell's open action).
#pragma once

#include <string>

namespace tarnwick {

/// Opens path with the program the desktop associates with it and waits until
/// the request is handed over. False, with *error, when that failed.
bool open_with_desktop(const std::string& path, std::string* error);

}  // namespace tarnwick
