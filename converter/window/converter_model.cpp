/*
 * Holds the converter window's state apart from Win32: the chosen listing, the last output path,
 * whether a conversion runs and whether a close waits for it. The dialog calls start_conversion,
 * runs run_conversion off its thread with the returned job, and passes the result to
 * finish_conversion. Choices made while busy are ignored. ProgressRelay couples the worker's
 * reports to the dialog thread, with at most one wake-up pending.
 */
#include "converter/window/converter_model.h"

#include <algorithm>

#include "converter/window/path_codec.h"

namespace tarnwick::window {

ConversionResult run_conversion(const ConversionJob& job, const std::function<void(int permille)>& progress) {
  const std::optional<std::string> listing = core_path(job.listing);
  // A path the core cannot name fails as an I/O error on opening the listing, and the core is
  // never called.
  if (!listing) {
    ConversionResult result;
    result.outcome = Outcome::io_failure;
    result.io_step = IoStep::open_listing;
    result.io_path = job.listing;
    result.io_reason = "the system's code page cannot name this file";
    return result;
  }
  ConvertOptions options;
  if (progress) {
    // Scales done/total to permille, capped at 1000: 250 of 1000 bytes gives 250, and a total of 0
    // gives -1.
    options.progress = [&progress](uint64_t done, uint64_t total) {
      // -1: the size is unknown (the listing is no regular file).
      progress(total == 0 ? -1 : static_cast<int>(std::min<uint64_t>(1000, done * 1000 / total)));
    };
  }
  ConversionResult result = convert_listing(*listing, options);
  result.output_path = shown_path(result.output_path);
  result.io_path = shown_path(result.io_path);
  return result;
}

void ConverterModel::browse_finished(const std::optional<std::string>& chosen) {
  // A new choice clears the output path, so open does nothing until the next conversion.
  if (!chosen || busy_) return;
  listing_path_ = *chosen;
  output_path_.clear();
}

void ConverterModel::files_dropped(const std::vector<std::string>& paths) {
  if (paths.empty() || busy_) return;
  listing_path_ = paths.front();
  output_path_.clear();
}

ConverterModel::Start ConverterModel::start_conversion() {
  Start start;
  if (busy_) return start;
  if (!is_listing_name(listing_path_)) {
    ConversionResult invalid;
    invalid.outcome = Outcome::invalid_file;
    start.message = outcome_message(invalid, TextEncoding::utf8);
    return start;
  }
  busy_ = true;
  start.job = ConversionJob{listing_path_};
  return start;
}

ConverterModel::Finish ConverterModel::finish_conversion(const ConversionResult& result) {
  busy_ = false;
  // The output path is known before any file is opened and is kept whatever
  // happens after that, so that a format error's partial output can be opened.
  if (result.outcome != Outcome::invalid_file) output_path_ = result.output_path;
  Finish finish;
  finish.message = outcome_message(result, TextEncoding::utf8);
  finish.close = close_pending_;
  return finish;
}

std::optional<std::string> ConverterModel::open_target() const {
  if (output_path_.empty()) return std::nullopt;
  return output_path_;
}

// Returns true when the window may close now; while busy it stores the request, and
// finish_conversion returns it as finish.close.
bool ConverterModel::close_requested() {
  if (!busy_) return true;
  close_pending_ = true;
  return false;
}

void ProgressRelay::report(int permille) {
  // An unchanged value posts nothing, and notify_ runs only when no wake-up is pending, so a burst
  // of reports gives one post.
  if (latest_.exchange(permille) == permille) return;
  if (!pending_.exchange(true)) notify_();
}

int ProgressRelay::take() {
  // Clearing the flag before the read means a report after it posts a fresh wake-up.
  pending_.store(false);
  return latest_.load();
}

}  // namespace tarnwick::window
