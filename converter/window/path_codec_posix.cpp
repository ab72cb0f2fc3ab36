#include "converter/window/path_codec.h"

namespace tarnwick::window {

// File names are bytes; the window's toolkit reads and writes them as UTF-8.
std::optional<std::string> core_path(std::string_view shown) { return std::string(shown); }

std::string shown_path(std::string_view core) { return std::string(core); }

}  // namespace tarnwick::window
