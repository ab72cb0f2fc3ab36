// Storage of the target-state cache; the flushes live with the ICD link.
#include "server/icdlink/target_state.h"

namespace icdserver {

uint32_t sfrImage[BANK_LIMIT][BANK_CELLS];
uint32_t ramImage[BANK_LIMIT][BANK_CELLS];
uint32_t flatImage[FLAT_BLOCKS][BANK_CELLS];
CoreSnapshot coreSnapshot;
int savedPage = 0;

}  // namespace icdserver
