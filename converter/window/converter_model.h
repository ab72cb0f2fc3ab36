// What the converter window does, apart from drawing it: the two paths it
// holds, what browsing, dropping, converting and opening change, and which
// message a conversion ends with. The Qt and the Win32 dialog are thin fronts
// over this model; it runs no dialog and starts no thread itself.
//
// Paths here are UTF-8 text as the window shows it. The conversion core opens
// files by its own path form (core_path in path_codec.h), which the model
// converts to and from.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "converter/listing_converter.h"

namespace tarnwick::window {

/// Caption of every message box of the window.
inline constexpr const char* kMessageCaption = "tarnwick";

/// A conversion to run off the window's thread (run_conversion).
struct ConversionJob {
  std::string listing;  ///< as shown
};

/// Runs the conversion of job; progress (may be empty) gets the share done in
/// thousandths, from whatever thread the core reports on. Safe on any thread.
ConversionResult run_conversion(const ConversionJob& job, const std::function<void(int permille)>& progress);

/// The dialog's fields and what its controls do to them.
class ConverterModel {
 public:
  const std::string& listing_path() const { return listing_path_; }
  const std::string& output_path() const { return output_path_; }
  /// A conversion runs; browse, drop and convert are ignored until it ends.
  bool busy() const { return busy_; }

  /// The file dialog's answer: the chosen file, or nothing when it was
  /// cancelled (both paths then stay as they are).
  void browse_finished(const std::optional<std::string>& chosen);

  /// Files dropped on the window: the first one becomes the listing, whatever
  /// its name (the conversion checks it); the others are ignored.
  void files_dropped(const std::vector<std::string>& paths);

  struct Start {
    std::optional<ConversionJob> job;  ///< run it, then call finish_conversion
    std::string message;               ///< otherwise show this at once
  };
  /// The convert button: either a job to run, or the message for a name that
  /// is no listing's ("无效文件"; no file is touched, the fields stay).
  Start start_conversion();

  struct Finish {
    std::string message;  ///< the outcome's text, UTF-8
    bool close = false;   ///< a close was asked for meanwhile: close, show nothing
  };
  /// Back on the window's thread with the job's result: stores the output
  /// path (also after a format error or a failed file) and gives the message.
  Finish finish_conversion(const ConversionResult& result);

  /// The open button: the file to hand to the desktop, or nothing while no
  /// conversion has run since the last listing was chosen.
  std::optional<std::string> open_target() const;

  /// Exit, Esc or the close box: true when the window may close now. During a
  /// conversion the close waits for its end (finish_conversion says so).
  bool close_requested();

 private:
  std::string listing_path_;
  std::string output_path_;
  bool busy_ = false;
  bool close_pending_ = false;
};

/// Hands the core's progress reports, which come from its reading thread, to
/// the window's thread without flooding it: notify (which posts a wake-up to
/// the window's thread) is called only when the thousandths changed and the
/// previous wake-up has been taken.
class ProgressRelay {
 public:
  explicit ProgressRelay(std::function<void()> notify) : notify_(std::move(notify)) {}

  /// Any thread: the share done in thousandths.
  void report(int permille);

  /// The window's thread, after a wake-up: the latest share.
  int take();

 private:
  std::function<void()> notify_;
  std::atomic<int> latest_{0};
  std::atomic<int> posted_{-1};
  std::atomic<bool> pending_{false};
};

}  // namespace tarnwick::window
