// The fixed delays and the time-outs of the ICD link. The program always runs
// with the values below; tests shorten the time-outs and record the pauses
// instead of sleeping through them, so that the suite stays quick.
#pragma once

#include <cstdint>

namespace icdserver {

constexpr int LEAD_BYTE_PAUSE_MS = 10;  ///< after the lead byte of every request frame, RTS high
constexpr int NAK_PAUSE_MS = 500;       ///< before the NAK of a bad answer frame
constexpr int PROBE_PULSE_MS = 200;     ///< DTR low, then high, before the probe byte
constexpr int FOUND_SETTLE_MS = 100;    ///< after the ICD has answered the probe
constexpr int POWER_PAUSE_MS = 100;     ///< after switching the supply or changing its voltage
constexpr int TCP_CONNECT_TIMEOUT_MS = 2000;  ///< to connect to the serial server of a tcp: port

struct LinkTiming {
  /// Total read and write time-out while probing a port.
  uint32_t probeTimeoutMs = 100;
  /// Total read and write time-out once the ICD is found.
  uint32_t workingTimeoutMs = 2000;
  /// Where the pauses go; null sleeps. Tests record them here.
  void (*pause)(int ms) = nullptr;
};

/// The link's timing; only tests change it.
extern LinkTiming linkTiming;

/// Pauses for ms milliseconds (or hands the pause to linkTiming.pause).
void linkPause(int ms);

}  // namespace icdserver
