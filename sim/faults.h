// Faults the virtual ICD can be told to commit on the serial line, so that
// tests can watch the host's link code deal with them. Requests and answers
// are counted from 1 in the order the device meets them; a request the
// device withholds or a resent answer is not counted again.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace icdsim {

/// The Nth item, spoiled this many times in a row.
struct Repeated {
  long number = 0;  ///< 0: never
  int times = 1;
};

struct Faults {
  /// Answer frame N goes out with a wrong checksum.
  Repeated corruptAnswer;
  /// The echo of the host's ACK of answer N is 0x15 instead of 0x06, and
  /// the answer is sent again.
  Repeated wrongEcho;
  /// Request N gets no acknowledgement byte and no answer.
  Repeated withholdAck;
  /// Once N requests are answered, the device ignores every request and probe.
  std::optional<long> silentAfter;
  /// Requests of this code are answered with WRONG_STATUS and not carried out.
  std::optional<uint8_t> wrongStatus;
  /// Once N requests are answered, the next request or probe makes the device
  /// close the line and end.
  std::optional<long> hangUpAfter;

  bool any() const;
};

/// The status byte of a refused request ('E').
constexpr uint8_t WRONG_STATUS = 0x45;
/// The echo of a wrong-echo fault.
constexpr uint8_t WRONG_ECHO = 0x15;

/// Takes one fault option: name without the leading dashes, its value text.
/// False with a message in error when the name is no fault option or the
/// value does not fit it. Values: "N" or "N,TIMES" (decimal, N >= 1, TIMES
/// 1..1000) for the repeated faults, "N" (N >= 0) for silence and hang-up,
/// a byte (decimal or 0x hex) for the wrong status.
bool parseFault(const std::string& name, const std::string& value, Faults& faults, std::string& error);

/// True when name is a fault option (it then takes a value).
bool isFaultOption(const std::string& name);

}  // namespace icdsim
