// Stands in for the ICD link until the serial port and frame protocol exist:
// no ICD is ever found, and any operation behaves as on a link that is not
// open. Replace this library with the real one; nothing else changes.
#include "server/icdlink/icd_operations.h"
#include "server/icdlink/target_state.h"
#include "server/session/reporting.h"

namespace icdserver {

namespace {

[[noreturn]] void noLink() { fatalError("Debugger No Link,Please check and try again."); }

}  // namespace

int IcdFindAndOpen() { return -1; }
int IcdPowerUp() { noLink(); }
int IcdSetVoltage(double) { noLink(); }
int VddSampling(double&) { noLink(); }
int IcdQueryHalted() { noLink(); }
int IcdReadBlockEE(int, int, uint32_t*) { noLink(); }
int IcdReadData(int, int, uint32_t*) { noLink(); }
uint32_t IcdReadDataByte(int) { noLink(); }
int IcdWriteData(int, int, const uint32_t*) { noLink(); }
int IcdReadReg(int, uint32_t&) { noLink(); }
int IcdWriteReg(int, uint8_t) { noLink(); }
int IcdReadCoreRegs(uint32_t*) { noLink(); }
int IcdGetPC() { noLink(); }
int IcdStep() { noLink(); }
int IcdRun() { noLink(); }
int IcdRunTo(int) { noLink(); }
int IcdHalt() { noLink(); }
int IcdReset() { noLink(); }
void FlushCoreState() { noLink(); }
void FlushUpperRam() { noLink(); }

}  // namespace icdserver
