// The virtual target as the ICD sees it: the core's state, the EEPROM, the
// supply, the break cell and the monitor. While the target is halted the
// monitor runs: the user's values of the registers it uses sit in its save
// cells in data memory, and are put back when the target resumes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/machine.h"

namespace m16 {
struct coff_object;
}

namespace icdsim {

struct TargetConfig {
  Layout layout;
  /// Program memory in words; its last 8 words are the reserved area.
  uint32_t programWords = 4096;
  int ramBanks = 2;
  int sfrBanks = 1;
  /// Data address of the 2-byte break cell (high byte first).
  uint16_t breakCell = 0x7E;
  /// EEPROM contents; its size is the EEPROM's.
  std::vector<uint16_t> eeprom = std::vector<uint16_t>(256, 0);
  /// Supply voltage in tenths of a volt.
  uint8_t supplyTenths = 50;
};

/// Register numbers of the ICD (request codes 0xA0 + number).
enum IcdRegister : int { REG_PSW = 8, REG_PCH = 9, REG_PCATH = 10, REG_PCATL = 11, REG_COUNT = 12 };

/// The value the registers that the monitor saves read as while it runs.
constexpr uint8_t MONITOR_VALUE = 0x00;

/// What an EEPROM read gives past the end of the EEPROM.
constexpr uint16_t EEPROM_PAST_END = 0xFFFF;

/// One register the monitor keeps in a save cell while the target is halted.
struct SavedRegister {
  bool isR;         ///< R0..R7 (reg is the number) or a data address
  uint16_t reg;
  uint16_t cell;    ///< data address of the save cell
};

/// The save area of a layout (empty in the flat layout without RAM banks).
std::vector<SavedRegister> saveArea(const Layout& layout, int ramBanks);

class Target {
 public:
  explicit Target(TargetConfig config);

  const TargetConfig& config() const { return config_; }
  Machine& machine() { return m_; }
  const Machine& machine() const { return m_; }
  const std::vector<SavedRegister>& saved() const { return saved_; }

  /// Loads the program words of every program-memory section. Words past
  /// program memory are left out and counted in skipped. The reserved area's
  /// words that the object leaves empty become CRET, so that a call into it
  /// returns at once.
  void loadProgram(const m16::coff_object& object, uint32_t* skipped = nullptr);
  /// Fills the reserved area's words that hold ERASED_WORD with CRET.
  void fillReservedArea();

  /// True while the monitor holds the target (halted).
  bool inMonitor() const { return inMonitor_; }
  /// Copies the saved registers into their cells; they then read as MONITOR_VALUE.
  void enterMonitor();
  /// Puts the save cells' values back into the registers.
  void leaveMonitor();
  /// Clears the core (PC 0) and enters the monitor.
  void reset();

  /// A byte of data memory as the ICD reads it; 0x02 reads the PC's low byte.
  uint8_t readData(uint16_t address) const;
  /// 0x02 sets the PC's low byte.
  void writeData(uint16_t address, uint8_t value);
  /// The user's value of an ICD register (from its save cell while halted).
  uint8_t readRegister(int number) const;
  /// False for a number outside 0..11.
  bool writeRegister(int number, uint8_t value);
  /// The program address in the break cell.
  uint32_t breakAddress() const;

  uint16_t readEeprom(uint32_t address) const;

  bool powered() const { return powered_; }
  void powerUp() { powered_ = true; }
  uint8_t supplyTenths() const { return config_.supplyTenths; }
  void setSupply(uint8_t tenths) { config_.supplyTenths = tenths; }

 private:
  /// The cell that holds register reg (R register or data address) for the user.
  const SavedRegister* savedEntry(bool isR, uint16_t reg) const;
  uint8_t userValue(bool isR, uint16_t reg) const;
  void setUserValue(bool isR, uint16_t reg, uint8_t value);

  TargetConfig config_;
  Machine m_;
  std::vector<SavedRegister> saved_;
  bool inMonitor_ = false;
  bool powered_ = false;
};

}  // namespace icdsim
