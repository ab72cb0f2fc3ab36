/*
 * Keeps the core's state as the ICD sees it, with the monitor's save area between them. While
 * inMonitor_ is set, the saved registers' user values sit in their save cells and the live
 * registers read as MONITOR_VALUE. userValue and setUserValue route reads and writes to the cells
 * then, so callers see the user's values in either state. enterMonitor and leaveMonitor do nothing
 * when already in the state they lead to.
 */
#include "sim/target.h"

#include <algorithm>
#include <utility>

#include "objlib/coff_reader.h"

namespace icdsim {

namespace {

constexpr uint16_t CRET_WORD = 0x0008;
constexpr uint32_t RESERVED_WORDS = 8;

}  // namespace

std::vector<SavedRegister> saveArea(const Layout& layout, int ramBanks) {
  if (layout.banked) {
    return {{false, 0x17, 0xF5}, {false, PSW_ADDRESS, 0xF6}, {false, PCH_ADDRESS, 0xF7},
            {false, 0x3B, 0xF8}, {false, 0x39, 0xF9}};
  }
  if (ramBanks <= 0) {
    return {};
  }
  // Nine consecutive cells: one bank puts them at 0xF0..0xF8, more banks at 0x1F0..0x1F8.
  const uint16_t s = ramBanks == 1 ? 0xF0 : 0x1F0;
  return {{true, 0, s},
          {true, 1, static_cast<uint16_t>(s + 1)},
          {true, 6, static_cast<uint16_t>(s + 2)},
          {true, 7, static_cast<uint16_t>(s + 3)},
          {false, PSW_ADDRESS, static_cast<uint16_t>(s + 4)},
          {false, PCH_ADDRESS, static_cast<uint16_t>(s + 5)},
          {false, 0x3A, static_cast<uint16_t>(s + 6)},
          {false, 0x3B, static_cast<uint16_t>(s + 7)},
          {false, 0x3C, static_cast<uint16_t>(s + 8)}};
}

Target::Target(TargetConfig config)
    : config_(std::move(config)), m_(config_.layout), saved_(saveArea(config_.layout, config_.ramBanks)) {
  // Starts halted, with the cleared core's values in the save cells.
  reset();
}

void Target::loadProgram(const m16::coff_object& object, uint32_t* skipped) {
  uint32_t left_out = 0;
  for (const m16::coff_section* s = object.first_section; s != nullptr; s = s->next) {
    if (!s->in_program_memory() || !s->image) {
      continue;
    }
    // Program memory ends at byte address 2 * PROGRAM_SPACE whatever the section says.
    const uint64_t end = std::min<uint64_t>(uint64_t{s->address} + s->size, 2 * PROGRAM_SPACE);
    // Byte addresses step by two and an odd trailing byte is dropped: a section at byte 0x10 of
    // size 6 gives words 8, 9 and 10.
    for (uint64_t byte = s->address; byte + 2 <= end; byte += 2) {
      uint16_t word = 0;
      // A word the image cannot supply keeps what the word held before.
      if (!s->image->read_word(static_cast<uint32_t>(byte), &word)) {
        continue;
      }
      const uint32_t address = static_cast<uint32_t>(byte / 2);
      if (address >= config_.programWords) {
        ++left_out;
        continue;
      }
      m_.setWord(address, word);
    }
  }
  // Run after all sections, so only reserved words that no section wrote become CRET.
  fillReservedArea();
  if (skipped != nullptr) {
    *skipped = left_out;
  }
}

void Target::fillReservedArea() {
  const uint32_t end = std::min<uint32_t>(config_.programWords, PROGRAM_SPACE);
  // With 4096 words this covers 4088..4095; with fewer than 8 words it covers them all.
  for (uint32_t a = end >= RESERVED_WORDS ? end - RESERVED_WORDS : 0; a < end; ++a) {
    if (m_.program[a] == ERASED_WORD) {
      m_.setWord(a, CRET_WORD);
    }
  }
}

const SavedRegister* Target::savedEntry(bool isR, uint16_t reg) const {
  for (const SavedRegister& s : saved_) {
    if (s.isR == isR && s.reg == reg) {
      return &s;
    }
  }
  return nullptr;
}

void Target::enterMonitor() {
  // Entering twice would save MONITOR_VALUE over the user's values.
  if (inMonitor_) {
    return;
  }
  for (const SavedRegister& s : saved_) {
    uint8_t& live = s.isR ? m_.r[s.reg] : m_.data[s.reg];
    m_.data[s.cell] = live;
    live = MONITOR_VALUE;
  }
  inMonitor_ = true;
}

void Target::leaveMonitor() {
  if (!inMonitor_) {
    return;
  }
  for (const SavedRegister& s : saved_) {
    (s.isR ? m_.r[s.reg] : m_.data[s.reg]) = m_.data[s.cell];
  }
  inMonitor_ = false;
}

void Target::reset() {
  // Cleared first so that enterMonitor saves the cleared core instead of returning early.
  inMonitor_ = false;
  m_.clearCore();
  enterMonitor();
}

uint8_t Target::userValue(bool isR, uint16_t reg) const {
  if (inMonitor_) {
    if (const SavedRegister* s = savedEntry(isR, reg)) {
      return m_.data[s->cell];
    }
  }
  return isR ? m_.r[reg] : m_.data[reg];
}

void Target::setUserValue(bool isR, uint16_t reg, uint8_t value) {
  if (inMonitor_) {
    if (const SavedRegister* s = savedEntry(isR, reg)) {
      m_.data[s->cell] = value;
      return;
    }
  }
  (isR ? m_.r[reg] : m_.data[reg]) = value;
}

uint8_t Target::readData(uint16_t address) const {
  return address == PCL_ADDRESS ? static_cast<uint8_t>(m_.pc) : m_.data[address];
}

void Target::writeData(uint16_t address, uint8_t value) {
  if (address == PCL_ADDRESS) {
    m_.pc = static_cast<uint16_t>((m_.pc & 0xFF00) | value);
    return;
  }
  m_.data[address] = value;
}

uint8_t Target::readRegister(int number) const {
  switch (number) {
    case REG_PSW: return userValue(false, PSW_ADDRESS);
    case REG_PCH: return userValue(false, PCH_ADDRESS);
    // The PC is live in the monitor too, so both its halves bypass the save cells.
    case REG_PCATH: return static_cast<uint8_t>(m_.pc >> 8);
    case REG_PCATL: return static_cast<uint8_t>(m_.pc);
    default: return number >= 0 && number < 8 ? userValue(true, static_cast<uint16_t>(number)) : 0;
  }
}

bool Target::writeRegister(int number, uint8_t value) {
  switch (number) {
    case REG_PSW: setUserValue(false, PSW_ADDRESS, value); return true;
    case REG_PCH: setUserValue(false, PCH_ADDRESS, value); return true;
    case REG_PCATH:
      // Bits outside the layout's pcHighMask are dropped; the low byte is kept.
      m_.pc = static_cast<uint16_t>(((value & config_.layout.pcHighMask) << 8) | (m_.pc & 0xFF));
      return true;
    case REG_PCATL: m_.pc = static_cast<uint16_t>((m_.pc & 0xFF00) | value); return true;
    default:
      if (number < 0 || number >= 8) {
        return false;
      }
      setUserValue(true, static_cast<uint16_t>(number), value);
      return true;
  }
}

uint32_t Target::breakAddress() const {
  const uint32_t cell = config_.breakCell;
  // High byte at the cell, low byte at the next one, wrapping at 0x10000: 0x12 and 0x34 give
  // 0x1234, then cut to the PC's width by pcMask().
  return ((static_cast<uint32_t>(m_.data[cell]) << 8) | m_.data[(cell + 1) & 0xFFFF]) & config_.layout.pcMask();
}

uint16_t Target::readEeprom(uint32_t address) const {
  return address < config_.eeprom.size() ? config_.eeprom[address] : EEPROM_PAST_END;
}

}  // namespace icdsim
