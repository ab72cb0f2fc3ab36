// Listing-to-assembly conversion: reads a compiler listing once, from top to
// bottom, and writes the pure assembly file in the same pass. Every run of code
// goes to the address the listing shows, under "Addr_NAME\t.org\tADDRESS" and
// "Enter_NAME" labels, followed by ".end" and a summary of the runs.
//
// No window code here: the command line and the window both call
// convert_listing and show outcome_message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "converter/listing_reader.h"

namespace tarnwick {

// ---- Stream level: bytes in, bytes out -------------------------------------

/// Where the output's bytes go.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  /// Takes all size bytes; false on failure.
  virtual bool write(const char* data, size_t size) = 0;
};

class StringSink : public ByteSink {
 public:
  bool write(const char* data, size_t size) override {
    bytes.append(data, size);
    return true;
  }
  std::string bytes;
};

enum class StreamStatus {
  done,          ///< the listing ended normally; the output is complete
  format_error,  ///< a ".code" line was the last line; the output so far is kept
  read_failed,   ///< the source failed
  write_failed,  ///< the sink failed
  temp_failed,   ///< the summary needed a temporary file that could not be used
};

struct StreamOptions {
  /// Bytes of the reader's buffer (at least ListingReader::MIN_BUFFER).
  size_t read_buffer = size_t{1} << 20;
  /// Bytes the output collects before it goes to the sink.
  size_t write_buffer = size_t{1} << 20;
  /// Write full buffers on a thread of their own while the conversion goes
  /// on; the sink is then called from that thread (one call at a time, all
  /// done when convert_stream returns).
  bool write_behind = false;
  /// Summary bytes kept in memory; beyond that they wait in a temporary file,
  /// so a listing with any number of blocks converts in constant memory.
  size_t summary_memory = size_t{1} << 20;
};

/// Converts the listing that reader delivers into out. For temp_failed,
/// *reason (when given) receives the system's reason.
StreamStatus convert_stream(ListingReader& reader, ByteSink& out, const StreamOptions& options = {},
                            std::string* reason = nullptr);

struct TextConversion {
  StreamStatus status;
  std::string output;
};

/// Converts a listing held in memory (tests, fuzzing).
TextConversion convert_text(std::string_view listing, const StreamOptions& options = {});

// ---- File level ------------------------------------------------------------

enum class PathStyle {
  windows,  ///< drive letters; '\\' and '/' separate folders
  posix,    ///< '/' separates folders; '\\' is part of a name
#ifdef _WIN32
  host = windows,
#else
  host = posix,
#endif
};

/// The name ends with "lst" or "LST" (exactly these bytes; no dot needed).
bool is_listing_name(std::string_view path);

/// Drive, folder and base name of the listing with "_lst2asm.asm": the
/// extension (from the last '.' of the file name on) is dropped.
std::string output_path_for(std::string_view listing_path, PathStyle style = PathStyle::host);

enum class Outcome {
  done,          ///< "已完成项目的纯汇编化"
  invalid_file,  ///< "无效文件": the name does not end with "lst" or "LST"
  format_error,  ///< "文件格式内容异常": the partial output is kept
  io_failure,    ///< a file could not be opened, read or written, or the
                 ///< output would overwrite the listing itself
};

enum class IoStep { none, open_listing, read_listing, create_output, write_output, temp_file, output_is_listing };

struct ConversionResult {
  Outcome outcome = Outcome::invalid_file;
  /// Set for every valid listing name, before any file is opened.
  std::string output_path;
  IoStep io_step = IoStep::none;
  std::string io_path;    ///< the file an I/O failure concerns
  std::string io_reason;  ///< the system's reason for it
};

struct ConvertOptions {
  PathStyle path_style = PathStyle::host;
  /// Called now and then with listing bytes read so far and the listing's size
  /// (0 when unknown). It may be called from the thread that reads the
  /// listing ahead of the conversion: one call at a time, all of them before
  /// convert_listing returns.
  std::function<void(uint64_t done, uint64_t total)> progress;
  size_t summary_memory = size_t{1} << 20;
};

/// Checks the name, creates or overwrites the output file beside the listing
/// and converts. An output left by a failed write is never reported as done.
ConversionResult convert_listing(const std::string& listing_path, const ConvertOptions& options = {});

enum class TextEncoding { gbk, utf8 };

/// The message for a result: one of the three fixed texts, or for an I/O
/// failure a sentence naming the file and the system's reason. Fixed texts come
/// in the requested encoding; paths and reasons are passed on as they are.
std::string outcome_message(const ConversionResult& result, TextEncoding encoding);

/// The fixed texts, in GBK as the output file and the window use them.
namespace text {
inline constexpr std::string_view done = "\xD2\xD1\xCD\xEA\xB3\xC9\xCF\xEE\xC4\xBF\xB5\xC4\xB4\xBF\xBB\xE3\xB1\xE0\xBB\xAF";
inline constexpr std::string_view invalid_file = "\xCE\xDE\xD0\xA7\xCE\xC4\xBC\xFE";
inline constexpr std::string_view format_error = "\xCE\xC4\xBC\xFE\xB8\xF1\xCA\xBD\xC4\xDA\xC8\xDD\xD2\xEC\xB3\xA3";
inline constexpr std::string_view address = "\xB5\xD8\xD6\xB7";  // the summary's "address"
inline constexpr std::string_view length = "\xB3\xA4\xB6\xC8";   // the summary's "length"
}  // namespace text

}  // namespace tarnwick
