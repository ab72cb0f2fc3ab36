// Writing the object without harm to what is already there: a new file of a
// unique name beside the output, created exclusively, then renamed over the
// output (object_file_posix.cpp, object_file_win32.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace m16as {

/// Writes bytes as the file path: first into a new file of a unique name in
/// path's folder, created only where no file, folder or link of that name
/// exists (a link is never followed), then renamed over path, which a
/// symbolic link at path does not survive (its target stays as it was). On
/// failure path is as it was and the new file is gone; false with *reason.
bool replace_file(const std::string& path, const std::vector<uint8_t>& bytes, std::string* reason);

}  // namespace m16as
