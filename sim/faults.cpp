/*
 * Turns fault options, each given as a name and a value text, into the fields of a Faults record.
 * parseRepeated handles the "N" and "N,TIMES" forms shared by the three repeated faults. any()
 * tells whether a record holds any fault at all.
 */
#include "sim/faults.h"

#include "sim/text_numbers.h"

namespace icdsim {

namespace {

constexpr long MAX_COUNT = 1000000000;

// Splits at the first comma: "3,2" gives number 3 spoiled 2 times, and "3" alone gives times 1.
// into is written only when both parts parse, so a bad value leaves the earlier setting in place.
bool parseRepeated(const std::string& value, Repeated& into) {
  const size_t comma = value.find(',');
  const auto number = parseInteger(value.substr(0, comma), 1, MAX_COUNT);
  if (!number) {
    return false;
  }
  int times = 1;
  if (comma != std::string::npos) {
    const auto t = parseInteger(value.substr(comma + 1), 1, 1000);
    if (!t) {
      return false;
    }
    times = static_cast<int>(*t);
  }
  into = Repeated{*number, times};
  return true;
}

}  // namespace

bool Faults::any() const {
  // An optional field counts as set whenever it holds a value, so a silentAfter or hangUpAfter of
  // 0 still makes this true.
  return corruptAnswer.number != 0 || wrongEcho.number != 0 || withholdAck.number != 0 || silentAfter ||
         wrongStatus || hangUpAfter;
}

bool isFaultOption(const std::string& name) {
  return name == "corrupt-answer" || name == "wrong-echo" || name == "withhold-ack" || name == "silent-after" ||
         name == "wrong-status" || name == "hang-up-after";
}

bool parseFault(const std::string& name, const std::string& value, Faults& faults, std::string& error) {
  bool good = false;
  if (name == "corrupt-answer") {
    good = parseRepeated(value, faults.corruptAnswer);
  } else if (name == "wrong-echo") {
    good = parseRepeated(value, faults.wrongEcho);
  } else if (name == "withhold-ack") {
    good = parseRepeated(value, faults.withholdAck);
  } else if (name == "silent-after" || name == "hang-up-after") {
    // Unlike the repeated faults, these accept 0. The device compares requests_ >= N, so a count
    // of 0 acts before the first request.
    const auto n = parseInteger(value, 0, MAX_COUNT);
    if (n) {
      (name == "silent-after" ? faults.silentAfter : faults.hangUpAfter) = *n;
      good = true;
    }
  } else if (name == "wrong-status") {
    const auto code = parseInteger(value, 0, 255);
    if (code) {
      faults.wrongStatus = static_cast<uint8_t>(*code);
      good = true;
    }
  } else {
    error = "unknown fault --" + name;
    return false;
  }
  if (!good) {
    // For example, wrong-echo with value "x" gives "--wrong-echo takes N or N,TIMES, not 'x'".
    error = "--" + name + " takes " +
            (name == "wrong-status"                                  ? std::string("a request code (0..255)")
             : name == "silent-after" || name == "hang-up-after"     ? std::string("a count of requests")
                                                                     : std::string("N or N,TIMES")) +
            ", not '" + value + "'";
  }
  return good;
}

}  // namespace icdsim
