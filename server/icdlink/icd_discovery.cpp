// The start-up scan: each candidate serial device in turn gets a DTR pulse
// and the probe byte; the first that answers with the probe answer is the
// ICD's, and the port stays open on it for the rest of the run.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "server/icdlink/icd_discovery.h"
#include "server/icdlink/icd_operations.h"
#include "server/icdlink/link_timing.h"
#include "server/session/reporting.h"

namespace icdserver {

CComPort icdPort;

namespace {

struct Family {
  const char* prefix;
  bool numbered;  ///< the rest of the name must be digits
};

// In the order the scan tries them: adapters first, built-in ports last,
// since each live port that is not the ICD costs half a second.
constexpr Family FAMILIES[] = {
    {"ttyUSB", true}, {"ttyACM", true}, {"cu.", false},    {"cuaU", true},   {"ttyAMA", true},
    {"ttymxc", true}, {"ttyO", true},   {"ttySAC", true},  {"ttyHS", true},  {"ttyTHS", true},
    {"rfcomm", true}, {"cuau", true},   {"cuad", true},    {"ttyS", true},
};

bool allDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

struct Candidate {
  size_t family;
  std::string name;

  /// The digits after the prefix, without leading zeros (numbered families).
  std::string_view number() const {
    if (!FAMILIES[family].numbered) {
      return {};
    }
    const std::string_view digits = std::string_view(name).substr(std::strlen(FAMILIES[family].prefix));
    return digits.substr(std::min(digits.find_first_not_of('0'), digits.size()));
  }
};

bool tryOrder(const Candidate& a, const Candidate& b) {
  if (a.family != b.family) {
    return a.family < b.family;
  }
  // By number: shorter digit strings are smaller numbers.
  const std::string_view x = a.number();
  const std::string_view y = b.number();
  if (x.size() != y.size()) {
    return x.size() < y.size();
  }
  if (x != y) {
    return x < y;
  }
  return a.name < b.name;
}

/// Probes the device already opened in icdPort; true when the ICD answered.
bool probe() {
  icdPort.ApplyTimeouts(0, 0, linkTiming.probeTimeoutMs, 0, linkTiming.probeTimeoutMs);
  icdPort.SetQueueSizes(10000, 10000);
  icdPort.DropRts();
  icdPort.DropDtr();
  linkPause(PROBE_PULSE_MS);
  icdPort.RaiseDtr();
  linkPause(PROBE_PULSE_MS);
  const uint8_t question = PROBE_BYTE;
  icdPort.Write(&question, 1);
  uint8_t answer[sizeof PROBE_ANSWER] = {};
  return icdPort.Read(answer, sizeof answer) == sizeof answer && std::memcmp(answer, PROBE_ANSWER, sizeof answer) == 0;
}

}  // namespace

std::vector<std::string> splitPortList(std::string_view list) {
  std::vector<std::string> paths;
  while (!list.empty() && paths.size() < MAX_SERIAL_PORTS) {
    const size_t colon = list.find(':');
    const std::string_view path = list.substr(0, colon);
    if (!path.empty()) {
      paths.emplace_back(path);
    }
    if (colon == std::string_view::npos) {
      break;
    }
    list.remove_prefix(colon + 1);
  }
  return paths;
}

std::vector<std::string> selectSerialDevices(const std::vector<std::string>& names) {
  std::vector<Candidate> candidates;
  candidates.reserve(names.size());
  for (const std::string& name : names) {
    for (size_t f = 0; f < std::size(FAMILIES); ++f) {
      const std::string_view prefix = FAMILIES[f].prefix;
      if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) {
        continue;
      }
      const std::string_view rest = std::string_view(name).substr(prefix.size());
      if (FAMILIES[f].numbered && !allDigits(rest)) {
        continue;
      }
      candidates.push_back(Candidate{f, name});
      break;
    }
  }
  std::sort(candidates.begin(), candidates.end(), tryOrder);
  std::vector<std::string> selected;
  for (const Candidate& c : candidates) {
    if (selected.size() == MAX_SERIAL_PORTS) {
      break;
    }
    selected.push_back(c.name);
  }
  return selected;
}

int IcdFindAndOpen() {
  const std::vector<std::string> names = SerialPortNames();
  consoleMessage(stdout, "Looking for the ICD on %u serial port(s)...\n", static_cast<unsigned>(names.size()));
  for (const std::string& name : names) {
    try {
      icdPort.Open(name, 115200, Parity::None, 8, StopBits::One, FlowControl::None);
      if (probe()) {
        icdPort.DiscardInput();
        icdPort.DiscardOutput();
        icdPort.ApplyTimeouts(0, 0, linkTiming.workingTimeoutMs, 0, linkTiming.workingTimeoutMs);
        linkPause(FOUND_SETTLE_MS);
        consoleMessage(stdout, "ICD found on %s.\n", name.c_str());
        return 0;
      }
      // Not the ICD: the next Open closes the port.
    } catch (const CSerialException&) {
      if (icdPort.IsOpen()) {
        try {
          icdPort.DropDtr();
        } catch (const CSerialException&) {
          // The port is being given up anyway.
        }
        icdPort.Close();
      }
    }
  }
  // Nothing answered: leave no device held open behind a failed scan.
  icdPort.Close();
  return -1;
}

}  // namespace icdserver
