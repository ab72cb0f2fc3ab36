#include "server/icdlink/frames.h"

#include <cstdio>

#include "server/icdlink/icd_discovery.h"
#include "server/icdlink/link_timing.h"
#include "server/session/reporting.h"

namespace icdserver {

namespace {

constexpr int SEND_BUFFER_SIZE = FRAME_MAX_DATA + 6;

/// One attempt of the receiver: reads a frame and checks it. False on a
/// short read, a wrong lead byte, checksum, complement or end byte.
bool readGoodFrame(CLinkPort& port, uint8_t (&buffer)[FRAME_BUFFER_SIZE], int& length, uint8_t& code) {
  uint8_t header[3] = {};
  if (port.Read(header, 3) != 3 || header[0] != FRAME_LEAD) {
    return false;
  }
  const int n = header[2];
  length = n;
  code = header[1];
  if (port.Read(buffer, static_cast<uint32_t>(n + 3)) != static_cast<uint32_t>(n + 3)) {
    return false;
  }
  const uint8_t checksum = frameChecksum(code, n, buffer);
  return buffer[n] == checksum && buffer[n + 1] + checksum == 0xFF && buffer[n + 2] == FRAME_END;
}

}  // namespace

uint8_t frameChecksum(uint8_t code, int length, const uint8_t* data) {
  unsigned sum = FRAME_LEAD + code + static_cast<uint8_t>(length);
  for (int i = 0; i < length; ++i) {
    sum += data[i];
  }
  return static_cast<uint8_t>(sum);
}

void IcdCheckLink() {
  if (!icdPort.IsOpen()) {
    fatalError("Debugger No Link,Please check and try again.");
  }
}

int sendFrameOn(CLinkPort& port, uint8_t code, int length, const uint8_t* data) {
  if (length < 0 || length > FRAME_MAX_DATA || (length > 0 && data == nullptr)) {
    fatalError("send date Error,Please check and try again!\n");  // no such frame exists
  }
  uint8_t frame[SEND_BUFFER_SIZE];
  frame[0] = FRAME_LEAD;
  frame[1] = code;
  frame[2] = static_cast<uint8_t>(length);
  for (int i = 0; i < length; ++i) {
    frame[3 + i] = data[i];
  }
  const uint8_t checksum = frameChecksum(code, length, data);
  frame[3 + length] = checksum;
  frame[4 + length] = static_cast<uint8_t>(0xFF - checksum);
  frame[5 + length] = FRAME_END;
  try {
    for (int attempt = 0; attempt < FRAME_ATTEMPTS; ++attempt) {
      // RTS high while the lead byte goes out alone tells the ICD a frame begins.
      port.RaiseRts();
      port.Write(frame, 1);
      linkPause(LEAD_BYTE_PAUSE_MS);
      port.DropRts();
      port.Write(frame + 1, static_cast<uint32_t>(5 + length));
      uint8_t acknowledgement = 0;
      if (port.Read(&acknowledgement, 1) == 1) {
        return 0;  // any value acknowledges
      }
      consoleMessage(stderr, "send date Error\n");
      port.DiscardInput();
      port.DiscardOutput();
    }
  } catch (const CSerialException&) {
    // Reported below, as four failed attempts are.
  }
  fatalError("send date Error,Please check and try again!\n");
}

int receiveFrameOn(CLinkPort& port, uint8_t (&buffer)[FRAME_BUFFER_SIZE], int& length) {
  try {
    for (int attempt = 0; attempt < FRAME_ATTEMPTS; ++attempt) {
      uint8_t code = 0;
      if (readGoodFrame(port, buffer, length, code)) {
        uint8_t cell = FRAME_ACK;
        port.Write(&cell, 1);
        // The ICD confirms with ACK, or says nothing; anything else means it
        // did not take the ACK, and the frame comes again.
        port.Read(&cell, 1);
        if (cell == FRAME_ACK) {
          return code;
        }
        continue;
      }
      linkPause(NAK_PAUSE_MS);
      consoleMessage(stderr, "Receive date Error\n");
      port.DiscardInput();
      port.DiscardOutput();
      const uint8_t nak = FRAME_NAK;
      port.Write(&nak, 1);
      uint8_t dropped = 0;
      port.Read(&dropped, 1);
    }
  } catch (const CSerialException&) {
    // Reported below, as four failed attempts are.
  }
  fatalError("receive date Error,Please check and try again!\n");
}

int IcdSendFrame(uint8_t code, int length, const uint8_t* data) { return sendFrameOn(icdPort, code, length, data); }

int IcdReceiveFrame(uint8_t (&buffer)[FRAME_BUFFER_SIZE], int& length) {
  return receiveFrameOn(icdPort, buffer, length);
}

}  // namespace icdserver
