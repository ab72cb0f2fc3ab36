/*
 * Plays the ICD end of the serial link. receive() passes host bytes one at a time to onByte, which
 * sorts them into handshake bytes, probes and request frames, and appends every reply to the
 * caller's out buffer. Each request is acknowledged at once and carried out on the target through
 * the runner by carryOut, which queues its answer frames in pending_. sendNext sends these one per
 * host ACK and keeps the frame in flight in current_ so that it can be resent after a NAK.
 * requests_, answers_ and the per-fault tallies decide when a configured fault fires.
 */
#include "sim/icd_device.h"

#include <algorithm>
#include <cstdio>

namespace icdsim {

namespace {

// Request codes.
constexpr uint8_t POWER_OR_CHUNK = 0x39;
constexpr uint8_t VOLTAGE = 0x3A;
constexpr uint8_t READ_EEPROM = 0x36;
constexpr uint8_t READ_DATA = 0x35;
constexpr uint8_t WRITE_DATA = 0x33;
constexpr uint8_t QUERY_HALTED = 0x6C;
constexpr uint8_t READ_REGISTER = 0xA0;  // to 0xAB
constexpr uint8_t WRITE_REGISTER = 0xAC;
constexpr uint8_t STEP = 0x63;
constexpr uint8_t RUN = 0x65;
constexpr uint8_t HALT = 0x66;
constexpr uint8_t RESET = 0x69;

// Data frames of the two block reads, and the measurement's value byte.
constexpr uint8_t EEPROM_DATA = 0x3C;
constexpr uint8_t MEMORY_DATA = 0x3A;
constexpr uint8_t SAMPLE_SUPPLY = 0x80;

// One status byte plus two bytes per word must fit a frame's data, so (255 - 1) / 2 is rounded
// down to 127.
constexpr size_t MAX_EEPROM_WORDS = (MAX_FRAME_DATA - 1) / 2;  // 127
constexpr size_t MAX_DATA_BYTES = MAX_FRAME_DATA - 1;          // 254

std::string hex(uint32_t value, int digits = 2) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*X", digits, value);
  return text;
}

}  // namespace

IcdDevice::IcdDevice(Runner& runner, Faults faults, Trace* trace)
    : runner_(runner), faults_(faults), trace_(trace) {}

void IcdDevice::note(const std::string& text) {
  if (trace_ != nullptr) {
    trace_->note(text);
  }
}

void IcdDevice::receive(const uint8_t* bytes, size_t size, Bytes& out, Clock::time_point now) {
  lastByte_ = now;
  // A probe later in this same call truncates out back to this point. That drops the replies meant
  // for the host the probe replaces, while bytes from earlier calls stay as they are.
  outStart_ = out.size();
  for (size_t i = 0; i < size && !hangUp_; ++i) {
    onByte(bytes[i], out);
  }
}

void IcdDevice::idle(Clock::time_point now) {
  // Only a frame already begun can stall. Its unfinished bytes are dropped without being traced,
  // so the next frame is not read as the rest of this one.
  if (reader_.inFrame() && now - lastByte_ > FRAME_STALL) {
    note("a request frame stalled half-way: dropped");
    reader_.reset();
    hostBytes_.clear();
  }
}

void IcdDevice::restart() {
  reader_.reset();
  hostBytes_.clear();
  pending_.clear();
  awaitingAck_ = false;
  writing_ = false;
}

void IcdDevice::emit(Bytes& out, const Bytes& bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
  if (trace_ != nullptr) {
    trace_->toHost(bytes);
  }
}

void IcdDevice::traceHost() {
  if (trace_ != nullptr && !hostBytes_.empty()) {
    trace_->fromHost(hostBytes_);
  }
  hostBytes_.clear();
}

void IcdDevice::onByte(uint8_t byte, Bytes& out) {
  hostBytes_.push_back(byte);
  if (!reader_.inFrame()) {
    // ACK and NAK count as handshake bytes only between frames and while an answer awaits its ACK.
    // Otherwise they go to the reader like any other byte.
    if (awaitingAck_ && (byte == ACK || byte == NAK)) {
      traceHost();
      if (byte == NAK) {
        // A NAK resends current_ without counting a new answer. A corrupt-answer fault on that
        // answer can therefore fire again until its times run out.
        emit(out, {NAK_REPLY});
        sendCurrent(out);
      } else if (faults_.wrongEcho.number == answers_ && wrongEchoes_ < faults_.wrongEcho.times) {
        ++wrongEchoes_;
        note("fault: wrong echo of the ACK of answer " + std::to_string(answers_) + "; the answer goes again");
        emit(out, {WRONG_ECHO});
        sendCurrent(out);
      } else {
        emit(out, {ACK});
        sendNext(out);
      }
      return;
    }
    if (byte == PROBE) {
      traceHost();
      if (stopsHere("the probe")) {
        return;
      }
      // A new host: what is owed to an earlier one goes nowhere.
      out.resize(outStart_);
      pending_.clear();
      awaitingAck_ = false;
      writing_ = false;
      ++probes_;
      emit(out, probeAnswer());
      return;
    }
  }
  switch (reader_.feed(byte)) {
    case FrameReader::Result::NeedMore: return;
    case FrameReader::Result::Frame:
      traceHost();
      onRequest(reader_.code(), reader_.data(), out);
      return;
    case FrameReader::Result::Bad:
      traceHost();
      note("a bad request frame: dropped");
      return;
    case FrameReader::Result::Stray:
      traceHost();
      note("a stray byte: dropped");
      return;
  }
}

bool IcdDevice::stopsHere(const char* what) {
  // Hang-up is checked before silence, so when both counts are reached the line is closed. With
  // hangUpAfter 0, the very first probe triggers it.
  if (faults_.hangUpAfter && requests_ >= *faults_.hangUpAfter) {
    note(std::string("fault: hang-up at ") + what);
    hangUp_ = true;
    return true;
  }
  if (faults_.silentAfter && requests_ >= *faults_.silentAfter) {
    note(std::string("fault: silence; ignored ") + what);
    return true;
  }
  return false;
}

void IcdDevice::onRequest(uint8_t code, const Bytes& data, Bytes& out) {
  if (awaitingAck_ || !pending_.empty()) {
    note("a new request before the ACK: the answers left are dropped");
    pending_.clear();
    awaitingAck_ = false;
  }
  if (stopsHere("a request")) {
    return;
  }
  // A withheld request is not counted, so its resend is again request requests_ + 1 and is
  // withheld once more until withheld_ reaches times. For example, {2, 1} drops the second request
  // once and answers its resend.
  if (faults_.withholdAck.number == requests_ + 1 && withheld_ < faults_.withholdAck.times) {
    ++withheld_;
    note("fault: no acknowledgement of request " + std::to_string(requests_ + 1));
    return;
  }
  ++requests_;
  emit(out, {REQUEST_ACK});
  // Comparing the empty optional with a code is false, so no code is refused then. A refused
  // request also ends any data write.
  if (faults_.wrongStatus == code) {
    writing_ = false;
    note("fault: request " + hex(code) + " refused");
    queueStatus(code, WRONG_STATUS);
  } else {
    carryOut(code, data);
  }
  sendNext(out);
}

void IcdDevice::sendNext(Bytes& out) {
  if (pending_.empty()) {
    awaitingAck_ = false;
    return;
  }
  current_ = std::move(pending_.front());
  pending_.pop_front();
  ++answers_;
  sendCurrent(out);
}

void IcdDevice::sendCurrent(Bytes& out) {
  awaitingAck_ = true;
  if (faults_.corruptAnswer.number == answers_ && corrupted_ < faults_.corruptAnswer.times) {
    ++corrupted_;
    note("fault: answer " + std::to_string(answers_) + " with a wrong checksum");
    Bytes spoiled = current_;
    // A frame ends with checksum, complement and end byte, so size - 3 is the checksum. Raising it
    // by one while the complement stays the same leaves a frame that fails its check.
    spoiled[spoiled.size() - 3] = static_cast<uint8_t>(spoiled[spoiled.size() - 3] + 1);
    emit(out, spoiled);
    return;
  }
  emit(out, current_);
}

void IcdDevice::carryOut(uint8_t code, const Bytes& data) {
  // The address is little-endian: data {0x22, 0x01} gives 0x0122. It is called only where
  // data.size() has been checked to be 3.
  const auto address = [&data] { return static_cast<uint16_t>(data[0] | data[1] << 8); };
  if (writing_ && code == POWER_OR_CHUNK) {
    // Chunk bytes past the announced count are ignored. With 3 bytes announced, a 2-byte chunk
    // gets one OK answer, and a following 1-byte chunk gets OK plus the completion.
    const size_t n = std::min(data.size(), writeLeft_);
    runner_.access([&](Target& t) {
      for (size_t i = 0; i < n; ++i) {
        t.writeData(static_cast<uint16_t>(writeAddress_ + i), data[i]);
      }
    });
    writeAddress_ = static_cast<uint16_t>(writeAddress_ + n);
    writeLeft_ -= n;
    queueStatus(code, STATUS_OK);
    if (writeLeft_ == 0) {
      writing_ = false;
      queueStatus(code, STATUS_OK);  // the completion
    }
    return;
  }
  // Any other request ends a data write in progress, so a later 0x39 means power-up again.
  writing_ = false;
  uint8_t status = STATUS_OK;
  switch (code) {
    case POWER_OR_CHUNK:
      // Only the single byte 0xFF powers the target up. Any other data with this code outside a
      // write is refused.
      if (data == Bytes{0xFF}) {
        runner_.access([](Target& t) { t.powerUp(); });
      } else {
        status = STATUS_REFUSED;
      }
      break;
    case VOLTAGE:
      if (data.size() != 1) {
        status = STATUS_REFUSED;
      } else if (data[0] == SAMPLE_SUPPLY) {
        queue(static_cast<uint8_t>(0xFF - code), {STATUS_OK, runner_.access([](Target& t) { return t.supplyTenths(); })});
        return;
      } else {
        runner_.access([&](Target& t) { t.setSupply(data[0]); });
      }
      break;
    case QUERY_HALTED: status = runner_.running() ? STATUS_RUNNING : STATUS_OK; break;
    case READ_EEPROM:
    case READ_DATA: {
      const size_t n = data.size() == 3 ? data[2] : 0;
      if (data.size() != 3 || n > (code == READ_EEPROM ? MAX_EEPROM_WORDS : MAX_DATA_BYTES)) {
        status = STATUS_REFUSED;
        break;
      }
      Bytes values{STATUS_OK};
      runner_.access([&](Target& t) {
        for (size_t i = 0; i < n; ++i) {
          // Addresses wrap past 0xFFFF. EEPROM words go low byte first, so 0xA5C3 is sent as C3
          // A5.
          const uint32_t at = (address() + i) & 0xFFFF;
          if (code == READ_EEPROM) {
            const uint16_t word = t.readEeprom(at);
            values.push_back(static_cast<uint8_t>(word));
            values.push_back(static_cast<uint8_t>(word >> 8));
          } else {
            values.push_back(t.readData(static_cast<uint16_t>(at)));
          }
        }
      });
      queueStatus(code, STATUS_OK);
      queue(code == READ_EEPROM ? EEPROM_DATA : MEMORY_DATA, std::move(values));
      return;
    }
    case WRITE_DATA:
      if (data.size() != 3) {
        status = STATUS_REFUSED;
        break;
      }
      queueStatus(code, STATUS_OK);
      // A count of 0 leaves nothing to take, so the completion is queued right behind the status.
      // It carries the answer code of 0x39, as the chunks' answers do.
      if (data[2] == 0) {
        queueStatus(POWER_OR_CHUNK, STATUS_OK);  // nothing to take: the completion at once
      } else {
        writing_ = true;
        writeAddress_ = address();
        writeLeft_ = data[2];
      }
      return;
    case WRITE_REGISTER:
      // The register number is the low four bits of data[0], so 0x83 writes register 3. A false
      // return from writeRegister refuses the request.
      if (data.size() != 2 || !runner_.access([&](Target& t) { return t.writeRegister(data[0] & 0x0F, data[1]); })) {
        status = STATUS_REFUSED;
      }
      break;
    case STEP: status = runner_.step() ? STATUS_OK : STATUS_REFUSED; break;
    case RUN: runner_.run(); break;
    case HALT: runner_.halt(); break;
    case RESET: runner_.reset(); break;
    default:
      if (code >= READ_REGISTER && code < READ_REGISTER + REG_COUNT) {
        const uint8_t value = runner_.access([code](Target& t) { return t.readRegister(code - READ_REGISTER); });
        queue(static_cast<uint8_t>(0xFF - code), {STATUS_OK, value});
        return;
      }
      status = STATUS_REFUSED;  // no such request
      break;
  }
  queueStatus(code, status);
}

}  // namespace icdsim
