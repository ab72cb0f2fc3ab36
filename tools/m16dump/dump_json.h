// `m16dump --json FILE`: the object as one JSON object on one line.
#pragma once

#include <cstdio>
#include <string>

#include "objlib/coff_reader.h"

namespace m16dump {

/// Writes the object as one JSON object followed by a line feed.
void dump_json(std::FILE* out, const m16::coff_object& object);

/// A JSON string literal of text: quotes and backslashes escaped, bytes below
/// 0x20 or above 0x7E as \u00xx.
std::string json_string(const char* text);

}  // namespace m16dump
