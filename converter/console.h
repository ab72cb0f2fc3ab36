// What the command line needs to know about the terminal it writes to.
#pragma once

#include <cstdio>

#include "converter/listing_converter.h"

namespace tarnwick {

/// The encoding in which the terminal shows the program's own texts: GBK on a
/// Windows console with a non-UTF-8 code page or under a GBK locale, else UTF-8.
TextEncoding console_encoding();

/// True when file is an interactive terminal (progress is shown only there).
bool is_terminal(std::FILE* file);

}  // namespace tarnwick
