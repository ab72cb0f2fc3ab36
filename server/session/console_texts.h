// Pieces of the server's console texts.
#pragma once

#include <cstdio>

#include "server/session/reporting.h"

/// The ideographic full stop in the console's code page (GBK), for string
/// literal concatenation: "...%#0.4x" FULL_STOP "\n".
#define FULL_STOP "\xA1\xA3"

namespace icdserver {

/// A console message on standard output that shows two program addresses
/// with a format of two unsigned conversions ("%#0.4x-%0#.4x", "%04x-%04x").
inline void reportAddresses(const char* format, int a, int b) {
  consoleMessage(stdout, format, static_cast<unsigned>(a), static_cast<unsigned>(b));
}

}  // namespace icdserver
