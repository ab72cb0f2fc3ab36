// Finding the ICD: the one serial port of the process, and the scan that
// probes each candidate device until one answers like the ICD.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "server/icdlink/com_port.h"

namespace icdserver {

/// The ICD's port: closed until IcdFindAndOpen finds the ICD, then open on it
/// until the process ends.
extern CComPort icdPort;

/// The byte that asks "are you the ICD?", and its answer: a frame with code
/// 0x24 (the complement of 0xDB) and no data.
constexpr uint8_t PROBE_BYTE = 0xDB;
constexpr uint8_t PROBE_ANSWER[6] = {0x68, 0x24, 0x00, 0x8C, 0x73, 0x16};

/// The device paths of a ':'-separated list, in order, empty entries skipped,
/// at most MAX_SERIAL_PORTS.
std::vector<std::string> splitPortList(std::string_view list);

/// Of the names in a device directory, those of serial devices, in the order
/// the scan tries them: USB adapters (ttyUSB, ttyACM, cu.*, cuaU), then other
/// UARTs (ttyAMA, ttymxc, ttyO, ttySAC, ttyHS, ttyTHS, rfcomm, cuau, cuad),
/// then the built-in ttyS ports; within a family by number. At most
/// MAX_SERIAL_PORTS.
std::vector<std::string> selectSerialDevices(const std::vector<std::string>& names);

}  // namespace icdserver
