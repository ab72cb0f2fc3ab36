/*
 * Implements TargetAccess over a CommandLink. Memory reads become range reads in chunks of at most
 * kRangeChunk bytes, writes become one byte write per address, and each register read fetches a
 * fresh register listing. A range outside data memory throws EvalError before anything is sent; a
 * failing or inconsistent server reply throws std::runtime_error.
 */
#include "client/connection_target.h"

#include <cstdio>
#include <stdexcept>
#include <string>

namespace icdclient {

namespace {

std::string hex4(uint32_t address) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%04x", address);
  return text;
}

}  // namespace

std::vector<uint8_t> ConnectionTarget::readMemory(uint32_t address, uint32_t length) {
  // The address is checked first so 0x10000 - address cannot wrap; 0xFFFF with length 2 fails
  // because only 1 byte remains.
  if (address > 0xFFFF || length > 0x10000 - address) {
    throw EvalError("cannot read " + std::to_string(length) + " bytes at " + hex4(address) +
                    ": data memory ends at 0xffff");
  }
  std::vector<uint8_t> bytes;
  bytes.reserve(length);
  for (uint32_t at = address; at < address + length; at += kRangeChunk) {
    // The last chunk takes the remainder: 40000 bytes from 0 are read as 16384, 16384 and 7232.
    const uint32_t n = address + length - at < kRangeChunk ? address + length - at : kRangeChunk;
    const CallResult r = link_.call(Command::ReadDataRange, {std::to_string(at), std::to_string(n)});
    if (!r.ok) {
      throw std::runtime_error("cannot read " + hex4(at) + ": " + r.error);
    }
    const auto& cells = std::get<std::vector<MemoryCell>>(r.value);
    uint32_t expected = at;
    for (const MemoryCell& cell : cells) {
      // Cells are taken in order from at; the first gap or out-of-order address stops the scan, as
      // does reaching n, so extra cells are ignored.
      if (cell.address != expected || expected == at + n) {
        break;
      }
      bytes.push_back(static_cast<uint8_t>(cell.value & 0xFF));
      ++expected;
    }
    if (expected != at + n) {
      throw std::runtime_error("cannot read " + hex4(expected) + ": the debug server listed no byte there");
    }
  }
  return bytes;
}

void ConnectionTarget::writeMemory(uint32_t address, const std::vector<uint8_t>& bytes) {
  if (address > 0xFFFF || bytes.size() > 0x10000 - address) {
    throw EvalError("cannot write " + std::to_string(bytes.size()) + " bytes at " + hex4(address) +
                    ": data memory ends at 0xffff");
  }
  for (size_t i = 0; i < bytes.size(); ++i) {
    const uint32_t at = address + static_cast<uint32_t>(i);
    const CallResult r = link_.call(Command::WriteDataByte, {std::to_string(at), std::to_string(bytes[i])});
    if (!r.ok || !std::get<bool>(r.value)) {
      // Bytes already written are still reported before throwing, so the callback hears of a
      // partial write.
      if (i > 0 && written_) {
        written_(address, i);
      }
      throw std::runtime_error("cannot write " + hex4(at) + ": " + (r.ok ? "the debug server refused it" : r.error));
    }
  }
  if (written_ && !bytes.empty()) {
    written_(address, bytes.size());
  }
}

uint32_t ConnectionTarget::readRegister(uint32_t number) {
  if (number > kPc) {
    throw EvalError("no register number " + std::to_string(number));
  }
  const CallResult r = link_.call(Command::CoreRegisters, {});
  if (!r.ok) {
    throw std::runtime_error("cannot read the registers: " + r.error);
  }
  const Registers& regs = std::get<Registers>(r.value);
  switch (number) {
    case kPsw:
      return regs.psw;
    case kPch:
      return regs.pch;
    case kPc:
      return regs.pc;
    default:
      // Any other number up to kPc indexes regs.r directly.
      return regs.r[number];
  }
}

void ConnectionTarget::writeRegister(uint32_t number, uint32_t value) {
  if (number > kR7) {
    throw EvalError("only R0..R7 can be written; PSW, PCH and PC cannot");
  }
  // Only the low byte is sent: 0x112 goes out as 18.
  const CallResult r = link_.call(Command::WriteCoreRegister, {std::to_string(number), std::to_string(value & 0xFF)});
  if (!r.ok) {
    throw std::runtime_error("cannot write R" + std::to_string(number) + ": " + r.error);
  }
  if (!std::get<bool>(r.value)) {
    throw std::runtime_error("the ICD did not take the write of R" + std::to_string(number));
  }
}

}  // namespace icdclient
