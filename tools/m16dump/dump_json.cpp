/*
 * Writes a read COFF object as one JSON object on one line. The format version and the reader's
 * warnings come first, then the header fields. The sections follow, each with its data in hex, its
 * relocations and its line entries, and then the symbols with their auxiliary entries. A reference
 * to a symbol or section is written as its number, or as null when it is absent. Every text goes
 * through json_string. dump_json_error writes the same opening fields followed only by the error.
 */
#include "tools/m16dump/dump_json.h"

#include <cinttypes>

#include "objlib/coff_format.h"

namespace m16dump {

namespace {

// Hex of the bytes from address on, up to size bytes. An absent byte ends the
// text there (the reader copies raw data whole, so an accepted file has none).
std::string section_data(const m16::coff_section& section) {
  // With no image the data is an empty string, and has_image says false.
  std::string hex;
  if (!section.image) {
    return hex;
  }
  hex.reserve(static_cast<size_t>(section.size) * 2);
  for (uint32_t j = 0; j < section.size; ++j) {
    uint8_t value = 0;
    // Bytes are read by address starting at section.address, not at offset 0.
    if (!section.image->read_byte(section.address + j, &value)) {
      break;
    }
    static const char digits[] = "0123456789abcdef";
    hex += digits[value >> 4];
    hex += digits[value & 0xF];
  }
  return hex;
}

// Two lower-case hex digits per byte; {0x0A, 0xFF} gives "0aff".
std::string hex_bytes(const uint8_t* bytes, size_t count) {
  std::string hex;
  char pair[3];
  for (size_t i = 0; i < count; ++i) {
    std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
    hex += pair;
  }
  return hex;
}

void print_index_or_null(std::FILE* out, const m16::coff_symbol* symbol) {
  if (symbol != nullptr) {
    std::fprintf(out, "%" PRIu32, symbol->number);
  } else {
    std::fputs("null", out);
  }
}

// The known kinds are written as named fields; any other kind is written as entry_size raw bytes
// in hex.
void dump_aux(std::FILE* out, const m16::coff_aux& aux, uint32_t entry_size) {
  std::fprintf(out, "{\"kind\":%" PRIu32, aux.kind);
  switch (aux.kind) {
    case m16::coff::AUX_FILE:
      std::fprintf(out, ",\"file\":%s,\"number\":%" PRIu32 ",\"flag\":%u", json_string(aux.file).c_str(), aux.number,
                   static_cast<unsigned>(aux.flag));
      break;
    case m16::coff::AUX_SECTION:
      std::fprintf(out, ",\"length\":%" PRIu32 ",\"relocations\":%u,\"lines\":%u", aux.length,
                   static_cast<unsigned>(aux.relocations), static_cast<unsigned>(aux.lines));
      break;
    case m16::coff::AUX_DIRECT:
      std::fprintf(out, ",\"command\":%u,\"text\":%s", static_cast<unsigned>(aux.command),
                   json_string(aux.text).c_str());
      break;
    case m16::coff::AUX_IDENT:
      std::fprintf(out, ",\"text\":%s", json_string(aux.text).c_str());
      break;
    case m16::coff::AUX_SYMBOL_REFERENCE:
      std::fputs(",\"symbol\":", out);
      print_index_or_null(out, aux.symbol);
      std::fprintf(out, ",\"value\":%" PRIu32, aux.value);
      break;
    default:
      // entry_size comes from the object's symbol_entry_size, so the whole auxiliary entry is
      // shown.
      std::fprintf(out, ",\"bytes\":\"%s\"", hex_bytes(aux.bytes.data(), entry_size).c_str());
      break;
  }
  std::fputc('}', out);
}

void dump_section(std::FILE* out, const m16::coff_section& s) {
  std::fprintf(out,
               "{\"number\":%d,\"name\":%s,\"flags\":%" PRIu32 ",\"address\":%" PRIu32 ",\"size\":%" PRIu32
               ",\"symbol\":",
               s.number, json_string(s.name).c_str(), s.flags, s.address, s.size);
  print_index_or_null(out, s.symbol);
  std::fprintf(out, ",\"has_image\":%s,\"data\":\"%s\",\"relocations\":[", s.image ? "true" : "false",
               section_data(s).c_str());
  // Every relocation except the first is written with a leading comma, which keeps the array valid
  // JSON.
  for (const m16::coff_reloc* r = s.first_relocation; r != nullptr; r = r->next) {
    std::fprintf(out, "%s{\"address\":%" PRIu32 ",\"symbol\":", r == s.first_relocation ? "" : ",", r->address);
    print_index_or_null(out, r->symbol);
    std::fprintf(out, ",\"offset\":%u,\"type\":%u}", static_cast<unsigned>(r->offset), static_cast<unsigned>(r->type));
  }
  std::fputs("],\"lines\":[", out);
  for (const m16::coff_linenum* l = s.first_line; l != nullptr; l = l->next) {
    std::fprintf(out, "%s{\"symbol\":", l == s.first_line ? "" : ",");
    print_index_or_null(out, l->symbol);
    std::fprintf(out, ",\"line\":%u,\"address\":%" PRIu32 "}", static_cast<unsigned>(l->line), l->address);
  }
  std::fputs("]}", out);
}

void dump_symbol(std::FILE* out, const m16::coff_symbol& s, uint32_t entry_size) {
  std::fprintf(out,
               "{\"index\":%" PRIu32 ",\"name\":%s,\"value\":%" PRIu32 ",\"section_number\":%d,\"section\":",
               s.number, json_string(s.name).c_str(), s.value, static_cast<int>(s.section_number));
  // section_number is written as it is even when no section object is linked, which gives null
  // here.
  if (s.section != nullptr) {
    std::fprintf(out, "%d", s.section->number);
  } else {
    std::fputs("null", out);
  }
  std::fprintf(out,
               ",\"type\":%" PRIu32 ",\"type_name\":%s,\"derived_type\":%" PRId32
               ",\"class\":%u,\"class_name\":%s,\"aux\":[",
               s.type, json_string(m16::coff::base_type_name(s.type)).c_str(), s.derived_type,
               static_cast<unsigned>(s.storage_class),
               json_string(m16::coff::storage_class_name(s.storage_class)).c_str());
  for (const m16::coff_aux* a = s.aux; a != nullptr; a = a->next) {
    if (a != s.aux) {
      std::fputc(',', out);
    }
    dump_aux(out, *a, entry_size);
  }
  std::fputs("]}", out);
}

}  // namespace

std::string json_string(const char* text) {
  if (text == nullptr) {
    return "null";
  }
  std::string quoted = "\"";
  for (const char* p = text; *p != '\0'; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += static_cast<char>(c);
    } else if (c < 0x20 || c > 0x7E) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      quoted += escape;
    } else {
      quoted += static_cast<char>(c);
    }
  }
  quoted += '"';
  return quoted;
}

namespace {

// Leaves the object open after the warnings array, so the caller adds its own fields and the
// closing brace.
void print_format_and_warnings(std::FILE* out, const std::vector<std::string>& warnings) {
  std::fprintf(out, "{\"format_version\":%d,\"warnings\":[", JSON_FORMAT_VERSION);
  for (size_t i = 0; i < warnings.size(); ++i) {
    std::fprintf(out, "%s%s", i == 0 ? "" : ",", json_string(warnings[i].c_str()).c_str());
  }
  std::fputc(']', out);
}

}  // namespace

void dump_json_error(std::FILE* out, const std::string& error, const std::vector<std::string>& warnings) {
  print_format_and_warnings(out, warnings);
  std::fprintf(out, ",\"error\":%s}\n", json_string(error.c_str()).c_str());
}

void dump_json(std::FILE* out, const m16::coff_object& o, const std::vector<std::string>& warnings) {
  // With no processor the name stays null and is written as JSON null.
  const char* processor = o.processor != nullptr ? m16::processor_name(o.processor, 0) : nullptr;
  print_format_and_warnings(out, warnings);
  std::fprintf(out,
               ",\"magic\":%u,\"new_format\":%s,\"processor\":%s,\"class\":%s,\"flags\":%u,\"time_stamp\":%" PRIu32
               ",\"sections\":[",
               static_cast<unsigned>(o.magic), o.new_format ? "true" : "false", json_string(processor).c_str(),
               json_string(o.cls != nullptr ? o.cls->name : nullptr).c_str(), static_cast<unsigned>(o.flags),
               o.time_stamp);
  for (const m16::coff_section* s = o.first_section; s != nullptr; s = s->next) {
    if (s != o.first_section) {
      std::fputc(',', out);
    }
    dump_section(out, *s);
  }
  std::fputs("],\"symbols\":[", out);
  for (const m16::coff_symbol* s = o.first_symbol; s != nullptr; s = s->next) {
    if (s != o.first_symbol) {
      std::fputc(',', out);
    }
    dump_symbol(out, *s, o.symbol_entry_size);
  }
  std::fputs("]}\n", out);
}

}  // namespace m16dump
