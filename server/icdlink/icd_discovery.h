// Finding the ICD: the one port of the process, and the scan that probes
// each candidate device until one answers like the ICD.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "server/icdlink/com_port.h"
#include "server/icdlink/tcp_port.h"

namespace icdserver {

/// The ICD's port: a serial port, or a TCP port for a "tcp:" name. Opening a
/// name picks the kind; every other operation goes to the port last opened.
class CIcdPort : public CLinkPort {
 public:
  void Open(const std::string& device, uint32_t baudRate, Parity parity, uint8_t dataBits, StopBits stopBits,
            FlowControl flow) override {
    active_->Close();
    active_ = isTcpEntry(device) ? static_cast<CLinkPort*>(&tcp_) : &serial_;
    active_->Open(device, baudRate, parity, dataBits, stopBits, flow);
  }
  void Close() noexcept override { active_->Close(); }
  bool IsOpen() const override { return active_->IsOpen(); }
  const std::string& device() const override { return active_->device(); }
  void ApplyTimeouts(uint32_t readInterval, uint32_t readMultiplier, uint32_t readTotal, uint32_t writeMultiplier,
                     uint32_t writeTotal) override {
    active_->ApplyTimeouts(readInterval, readMultiplier, readTotal, writeMultiplier, writeTotal);
  }
  void SetQueueSizes(uint32_t inputSize, uint32_t outputSize) override {
    active_->SetQueueSizes(inputSize, outputSize);
  }
  void RaiseRts() override { active_->RaiseRts(); }
  void DropRts() override { active_->DropRts(); }
  void RaiseDtr() override { active_->RaiseDtr(); }
  void DropDtr() override { active_->DropDtr(); }
  void DiscardInput() override { active_->DiscardInput(); }
  void DiscardOutput() override { active_->DiscardOutput(); }
  uint32_t Read(void* buffer, uint32_t count) override { return active_->Read(buffer, count); }
  uint32_t Write(const void* buffer, uint32_t count) override { return active_->Write(buffer, count); }

 private:
  CComPort serial_;
  CTcpPort tcp_;
  CLinkPort* active_ = &serial_;
};

/// The ICD's port: closed until IcdFindAndOpen finds the ICD, then open on it
/// until the process ends.
extern CIcdPort icdPort;

/// The byte that asks "are you the ICD?", and its answer: a frame with code
/// 0x24 (the complement of 0xDB) and no data.
constexpr uint8_t PROBE_BYTE = 0xDB;
constexpr uint8_t PROBE_ANSWER[6] = {0x68, 0x24, 0x00, 0x8C, 0x73, 0x16};

/// The entries of a list separated by ':' or ';', in order, empty entries
/// skipped, at most MAX_SERIAL_PORTS. An entry tcp:HOST:PORT (HOST an IPv6
/// address in brackets, or without a ':') is one entry.
std::vector<std::string> splitPortList(std::string_view list);

/// A COM port's device name for a list entry such as "COM7" or "com12"
/// ("\\.\COM7"); any other entry as it stands.
std::string comDevicePath(std::string_view entry);

/// Of the names in a device directory, those of serial devices, in the order
/// the scan tries them: USB adapters (ttyUSB, ttyACM, cu.*, cuaU), then other
/// UARTs (ttyAMA, ttymxc, ttyO, ttySAC, ttyHS, ttyTHS, rfcomm, cuau, cuad),
/// then the built-in ttyS ports; within a family by number. At most
/// MAX_SERIAL_PORTS.
std::vector<std::string> selectSerialDevices(const std::vector<std::string>& names);

}  // namespace icdserver
