// Storage of the target-state cache, shared by the ICD link and its test
// double; the refreshes live in target_state.cpp.
#include <cstdio>

#include "server/icdlink/target_state.h"
#include "server/session/reporting.h"
#include "server/startup/server_settings.h"

namespace icdserver {

uint32_t sfrImage[BANK_LIMIT][BANK_CELLS];
uint32_t ramImage[BANK_LIMIT][BANK_CELLS];
uint32_t flatImage[FLAT_BLOCKS][BANK_CELLS];
CoreSnapshot coreSnapshot;
int savedPage = 0;

void limitBankCounts() {
  if (settings.sfrBankCount > BANK_LIMIT) {
    consoleMessage(stderr, "Warning: %ld SFR banks asked for; only the first %d are shown.\n", settings.sfrBankCount,
                   BANK_LIMIT);
    settings.sfrBankCount = BANK_LIMIT;
  }
  if (settings.ramBankCount > BANK_LIMIT) {
    consoleMessage(stderr, "Warning: %ld RAM banks asked for; only the first %d are shown.\n", settings.ramBankCount,
                   BANK_LIMIT);
    settings.ramBankCount = BANK_LIMIT;
  }
}

}  // namespace icdserver
