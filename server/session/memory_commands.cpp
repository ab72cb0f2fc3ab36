// Data memory, EEPROM, variables and the source position.
#include "server/session/memory_commands.h"

#include <cstdio>
#include <new>
#include <vector>

#include "server/debuginfo/debug_tables.h"
#include "server/icdlink/icd_operations.h"
#include "server/icdlink/target_state.h"
#include "server/idelink/ide_link.h"
#include "server/session/command_fields.h"
#include "server/session/protocol.h"
#include "server/session/reply_text.h"
#include "server/session/reporting.h"
#include "server/session/session_state.h"
#include "server/startup/server_settings.h"

namespace icdserver {

namespace {

/// Data address of the first cell of each flat block.
constexpr int FLAT_BLOCK_START[FLAT_BLOCKS] = {0x000, 0x080, 0x180, 0x280, 0x380};

/// A bank count as the images hold it: 0..BANK_LIMIT.
int banksShown(long count) { return count < 0 ? 0 : count > BANK_LIMIT ? BANK_LIMIT : static_cast<int>(count); }

/// Flat blocks in use: block 0 always, then one per RAM bank up to four.
int flatBlocksShown() { return 1 + banksShown(settings.ramBankCount < 4 ? settings.ramBankCount : 4); }

void appendCells(ReplyText& reply, int firstAddress, const uint32_t* cells) {
  for (int i = 0; i < BANK_CELLS; ++i) {
    reply.append("0x%x|0x%x$", static_cast<unsigned>(firstAddress + i), cells[i]);
  }
}

/// A read count as the handlers use it: 0 for none (a negative count too),
/// at most READ_COUNT_LIMIT.
int readCount(int n) { return n < 0 ? 0 : n > READ_COUNT_LIMIT ? READ_COUNT_LIMIT : n; }

/// Room for n values; the fatal error of the command when there is none.
std::vector<uint32_t> valuesFor(int n, const char* noMemory) {
  try {
    return std::vector<uint32_t>(static_cast<size_t>(n));
  } catch (const std::bad_alloc&) {
    fatalError("%s", noMemory);
  }
}

/// Index 8 and 9: n words from address a, shown as "%0.3X|%0.4X$" (wide)
/// or "%0.3X|%0.2X$" (narrow) items.
int readEeprom(const std::string& arguments, bool wide) {
  requireFields(arguments, 2);
  const int a = numberField(0);
  const int n = readCount(numberField(1));
  std::vector<uint32_t> words = valuesFor(n, "malloc() function error!\n");
  if (IcdReadBlockEE(a, n, words.data()) != 0) {
    fatalError("Get BLOCKEE Failed!\n");
  }
  ReplyText reply;
  reply.append("%s", wide ? "EEPROM$" : "DEE$");
  for (int i = 0; i < n; ++i) {
    const auto address = static_cast<unsigned>(static_cast<long long>(a) + i);
    // The IDE's own item formats; GCC flags the '0' beside a precision,
    // which C defines (it is ignored).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat"
    if (wide) {
      reply.append("%0.3X|%0.4X$", address, words[static_cast<size_t>(i)]);
    } else {
      reply.append("%0.3X|%0.2X$", address, words[static_cast<size_t>(i)]);
    }
#pragma GCC diagnostic pop
  }
  reply.append("\n");
  reply.send(REQUEST_CHANNEL);
  return 0;
}

/// The file and line of the last stop; before the first stop an empty file
/// name and line 0.
const char* currentFileName() {
  return currentLine != nullptr && currentLine->file != nullptr ? currentLine->file : "";
}

}  // namespace

uint32_t* cacheCellOf(int address) {
  if (address < 0) {
    return nullptr;
  }
  if (settings.bankedRam) {
    const int bank = address >> 8;
    const int cell = address & 0xFF;
    if (bank >= BANK_LIMIT) {
      return nullptr;
    }
    return cell < 0x80 ? &sfrImage[bank][cell] : &ramImage[bank][cell - 0x80];
  }
  for (int block = 0; block < FLAT_BLOCKS; ++block) {
    if (address >= FLAT_BLOCK_START[block] && address < FLAT_BLOCK_START[block] + BANK_CELLS) {
      return &flatImage[block][address - FLAT_BLOCK_START[block]];
    }
  }
  return nullptr;
}

int ramListing(const std::string&) {
  if (fullRefreshPending) {
    FlushCoreState();
    FlushUpperRam();
  } else if (refreshMode == 0) {
    FlushUpperRam();
  }
  ReplyText reply;
  reply.append("RAM$");
  if (settings.bankedRam) {
    const int sfrBanks = banksShown(settings.sfrBankCount);
    const int ramBanks = banksShown(settings.ramBankCount);
    for (int b = 0; b < sfrBanks || b < ramBanks; ++b) {
      if (b < sfrBanks) {
        appendCells(reply, b << 8, sfrImage[b]);
      }
      if (b < ramBanks) {
        appendCells(reply, (b << 8) | 0x80, ramImage[b]);
      }
    }
  } else {
    const int blocks = flatBlocksShown();
    for (int block = 0; block < blocks; ++block) {
      appendCells(reply, FLAT_BLOCK_START[block], flatImage[block]);
    }
  }
  reply.append("\n");
  reply.send(REQUEST_CHANNEL);
  return 0;
}

int readDataRange(const std::string& arguments) {
  requireFields(arguments, 2);
  const int a = numberField(0);
  const int asked = numberField(1);
  const int n = readCount(asked);
  std::vector<uint32_t> values = valuesFor(n, "malloc() function error!\n");
  if (IcdReadData(a, n, values.data()) != 0) {
    fatalError("read chip(%#x-%#x) failed!", static_cast<unsigned>(a),
               static_cast<unsigned>(static_cast<long long>(a) + n - 1));
  }
  ReplyText reply;
  reply.append("RAM$");
  for (int i = 0; i < n; ++i) {
    reply.append("0x%x|0x%x$", static_cast<unsigned>(static_cast<long long>(a) + i), values[static_cast<size_t>(i)]);
  }
  reply.append("\n");
  reply.send(REQUEST_CHANNEL);
  return 0;
}

int readEepromWords(const std::string& arguments) { return readEeprom(arguments, true); }

int readDataEepromWords(const std::string& arguments) { return readEeprom(arguments, false); }

int currentPosition(const std::string&) {
  ReplyText reply;
  reply.append("%s$l_%d$\n", currentFileName(), currentLine != nullptr ? static_cast<int>(currentLine->line) : 0);
  reply.send(REQUEST_CHANNEL);
  return 0;
}

int currentFile(const std::string&) {
  ReplyText reply;
  reply.append("%s$\n", currentFileName());
  reply.send(REQUEST_CHANNEL);
  return 0;
}

int watchVariable(const std::string& arguments) {
  requireFields(arguments, 1);
  const std::string& name = tokenField(0);
  const variable_record* variable = find_variable(nullptr, name.c_str());
  // The second lookup, in the module of the stop's file, needs a stop.
  if (variable == nullptr && currentLine != nullptr && currentLine->file != nullptr) {
    variable = find_variable(currentLine->file, name.c_str());
  }
  if (variable == nullptr) {
    sendText(REQUEST_CHANNEL, "novariable\n");
    return -1;
  }
  const uint32_t value = IcdReadDataByte(variable->address);
  ReplyText reply;
  reply.append("G${%s|%s|0x%x|%d}\n", name.c_str(), " ", static_cast<unsigned>(variable->address),
               static_cast<int>(value));
  reply.send(REQUEST_CHANNEL);
  return 0;
}

}  // namespace icdserver
