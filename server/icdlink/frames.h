// The ICD frame protocol: every exchange with the ICD is one request frame
// from the host, acknowledged by one byte, then one or more answer frames,
// each checked, acknowledged with ACK and confirmed by the ICD.
//
//   0x68 | code | n | n data bytes | checksum | 0xFF - checksum | 0x16
//
// The checksum is (0x68 + code + n + the data bytes) modulo 256. Failures
// that survive four attempts end the process with a fatal error.
#pragma once

#include <cstdint>

#include "server/icdlink/com_port.h"

namespace icdserver {

constexpr uint8_t FRAME_LEAD = 0x68;
constexpr uint8_t FRAME_END = 0x16;
constexpr uint8_t FRAME_ACK = 0x06;
constexpr uint8_t FRAME_NAK = 0xF9;
constexpr int FRAME_MAX_DATA = 255;
/// An answer's data plus its checksum, complement and end byte.
constexpr int FRAME_BUFFER_SIZE = FRAME_MAX_DATA + 3;
constexpr int FRAME_ATTEMPTS = 4;

/// The frame checksum over the lead byte, the code, the length and the data.
uint8_t frameChecksum(uint8_t code, int length, const uint8_t* data);

/// Ends the process with "Debugger No Link,Please check and try again." when
/// the ICD's port is not open.
void IcdCheckLink();

/// Sends a request frame of length (0..255) data bytes on the ICD's port and
/// waits for its acknowledgement byte. Always 0: a failure ends the process.
int IcdSendFrame(uint8_t code, int length, const uint8_t* data);

/// Receives one answer frame on the ICD's port: returns its code; length
/// becomes its length field n, buffer[0..n-1] its data and buffer[n..n+2]
/// its checksum, complement and end byte. A failure ends the process.
int IcdReceiveFrame(uint8_t (&buffer)[FRAME_BUFFER_SIZE], int& length);

/// The same two on any port (the fuzzer feeds the receiver from memory).
int sendFrameOn(CLinkPort& port, uint8_t code, int length, const uint8_t* data);
int receiveFrameOn(CLinkPort& port, uint8_t (&buffer)[FRAME_BUFFER_SIZE], int& length);

}  // namespace icdserver
