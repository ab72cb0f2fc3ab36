// Memory, register and variable commands. Not built yet: each answers "ng\n".
#include "server/session/memory_commands.h"

#include "server/session/handler_stub.h"

namespace icdserver {

int ramListing(const std::string&) { return replyNotAvailable("RAM listing"); }
int readDataRange(const std::string&) { return replyNotAvailable("read data"); }
int currentPosition(const std::string&) { return replyNotAvailable("current position"); }
int currentFile(const std::string&) { return replyNotAvailable("current file"); }
int readEepromWords(const std::string&) { return replyNotAvailable("read EEPROM"); }
int readDataEepromWords(const std::string&) { return replyNotAvailable("read data EEPROM"); }
int coreRegisters(const std::string&) { return replyNotAvailable("core registers"); }
int writeDataByte(const std::string&) { return replyNotAvailable("write data"); }
int watchVariable(const std::string&) { return replyNotAvailable("watch variable"); }
int programCounter(const std::string&) { return replyNotAvailable("program counter"); }
int writeCoreRegister(const std::string&) { return replyNotAvailable("write register"); }

}  // namespace icdserver
