// `m16dump --json FILE`: the object as one JSON object on one line.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "objlib/coff_reader.h"

namespace m16dump {

/// The "format_version" of the JSON output. It goes up when a key is renamed
/// or removed or changes its meaning; added keys leave it as it is.
constexpr int JSON_FORMAT_VERSION = 1;

/// Writes the object as one JSON object followed by a line feed:
/// "format_version", "warnings" (the reader's warnings), then the object.
void dump_json(std::FILE* out, const m16::coff_object& object, const std::vector<std::string>& warnings);

/// Writes {"format_version", "warnings", "error"} and a line feed, for a file
/// that is malformed or cannot be read.
void dump_json_error(std::FILE* out, const std::string& error, const std::vector<std::string>& warnings);

/// A JSON string literal of text: quotes and backslashes escaped, bytes below
/// 0x20 or above 0x7E as \u00xx; null for a null pointer.
std::string json_string(const char* text);

}  // namespace m16dump
