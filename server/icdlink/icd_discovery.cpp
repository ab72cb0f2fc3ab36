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

CIcdPort icdPort;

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

bool isSeparator(char c) { return c == ':' || c == ';'; }

/// The length of the tcp:HOST:PORT entry at the start of list: up to the
/// separator after the port's digits. Whatever does not fit the form runs to
/// the next separator and makes the entry one that cannot be opened.
size_t tcpEntryLength(std::string_view list) {
  size_t at = TCP_PREFIX.size();
  if (at < list.size() && list[at] == '[') {
    const size_t close = list.find(']', at);
    at = close == std::string_view::npos ? list.size() : close + 1;
  } else {
    while (at < list.size() && !isSeparator(list[at])) {
      ++at;
    }
  }
  if (at + 1 < list.size() && list[at] == ':' && list[at + 1] >= '0' && list[at + 1] <= '9') {
    ++at;
    while (at < list.size() && list[at] >= '0' && list[at] <= '9') {
      ++at;
    }
  }
  while (at < list.size() && !isSeparator(list[at])) {
    ++at;
  }
  return at;
}

}  // namespace

std::vector<std::string> splitPortList(std::string_view list) {
  std::vector<std::string> entries;
  while (!list.empty() && entries.size() < MAX_SERIAL_PORTS) {
    size_t length = 0;
    if (isTcpEntry(list)) {
      length = tcpEntryLength(list);
    } else {
      while (length < list.size() && !isSeparator(list[length])) {
        ++length;
      }
    }
    if (length > 0) {
      entries.emplace_back(list.substr(0, length));
    }
    list.remove_prefix(std::min(length + 1, list.size()));
  }
  return entries;
}

std::string comDevicePath(std::string_view entry) {
  const bool com = entry.size() > 3 && (entry[0] == 'C' || entry[0] == 'c') && (entry[1] == 'O' || entry[1] == 'o') &&
                   (entry[2] == 'M' || entry[2] == 'm') && allDigits(entry.substr(3));
  return com ? "\\\\.\\COM" + std::string(entry.substr(3)) : std::string(entry);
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
    m16net::Endpoint endpoint;
    if (isTcpEntry(name) && !parseTcpEntry(name, endpoint)) {
      consoleMessage(stderr, "%s: '%s' is not tcp:HOST:PORT; skipped\n", SERIAL_PORTS_VARIABLE, name.c_str());
      continue;
    }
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
