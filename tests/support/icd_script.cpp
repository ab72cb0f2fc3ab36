/*
 * Turns debugger steps into calls on icd_: exchange with a code, argument bytes, a second code and
 * reply bytes; answer with a code and bytes; and then with an action. Every method returns the
 * script, so calls chain, and the larger steps are built from smaller ones: run writes the break
 * cell before its own exchange, runTo adds status queries after run, and reset halts and clears
 * the break cell before its exchange. Addresses and words are passed low byte first.
 */
#include "tests/support/icd_script.h"

#include <algorithm>

namespace icdserver::testing {

namespace {

uint8_t low(int value) { return static_cast<uint8_t>(value & 0xFF); }
uint8_t high(int value) { return static_cast<uint8_t>((value >> 8) & 0xFF); }
// For example, 0xAA gives 0x55 and 0xAB gives 0x54.
uint8_t answerTo(uint8_t code) { return static_cast<uint8_t>(0xFF - code); }

}  // namespace

IcdScript& IcdScript::query(bool halted) {
  icd_.exchange(0x6C, {}, 0x93, {halted ? OK : BAD});
  return *this;
}

IcdScript& IcdScript::pc(int pc) {
  // pc 0x1234 gives reg(0xAA, 0x12) three times, then reg(0xAB, 0x34).
  for (int i = 0; i < 3; ++i) {
    reg(0xAA, high(pc));
  }
  return reg(0xAB, low(pc));
}

IcdScript& IcdScript::reg(int code, uint8_t value) {
  const auto c = static_cast<uint8_t>(code);
  icd_.exchange(c, {}, answerTo(c), {OK, value});
  return *this;
}

IcdScript& IcdScript::readData(int address, const Bytes& values, uint8_t status) {
  // Pieces of at most 128 bytes, each with its own address: 300 bytes at 0x100 go as 128 at 0x100,
  // 128 at 0x180 and 44 at 0x200, the first arguments being 0x00, 0x01, 128.
  for (size_t done = 0; done < values.size(); done += 128) {
    const size_t n = std::min<size_t>(128, values.size() - done);
    const int at = address + static_cast<int>(done);
    icd_.exchange(0x35, {low(at), high(at), static_cast<uint8_t>(n)}, 0xCA, {OK});
    // Each piece's reply bytes are the status followed by that piece's values.
    Bytes data{status};
    data.insert(data.end(), values.begin() + static_cast<long>(done), values.begin() + static_cast<long>(done + n));
    icd_.answer(0x3A, data);
  }
  return *this;
}

IcdScript& IcdScript::writeData(int address, const Bytes& values, uint8_t completion) {
  // One exchange with the address and total count, then pieces of at most 64 bytes, then one
  // closing answer that carries completion.
  icd_.exchange(0x33, {low(address), high(address), static_cast<uint8_t>(values.size())}, 0xCC, {OK});
  for (size_t done = 0; done < values.size(); done += 64) {
    const size_t n = std::min<size_t>(64, values.size() - done);
    icd_.exchange(0x39, Bytes(values.begin() + static_cast<long>(done), values.begin() + static_cast<long>(done + n)),
                  0xC6, {OK});
  }
  icd_.answer(0xC6, {completion});
  return *this;
}

IcdScript& IcdScript::readEeprom(int address, const std::vector<uint16_t>& words, uint8_t status) {
  // The count and address advance in words: each piece of up to 64 words replies with status, then
  // each word low byte first, so 0xABCD goes as 0xCD, 0xAB.
  for (size_t done = 0; done < words.size(); done += 64) {
    const size_t n = std::min<size_t>(64, words.size() - done);
    const int at = address + static_cast<int>(done);
    icd_.exchange(0x36, {low(at), high(at), static_cast<uint8_t>(n)}, 0xC9, {OK});
    Bytes data{status};
    for (size_t k = done; k < done + n; ++k) {
      data.push_back(low(words[k]));
      data.push_back(high(words[k]));
    }
    icd_.answer(0x3C, data);
  }
  return *this;
}

IcdScript& IcdScript::writeReg(int number, uint8_t value, uint8_t status) {
  // The register number fills the low four bits of 0x80: register 9 gives 0x89, and 17 wraps to
  // 0x81.
  icd_.exchange(0xAC, {static_cast<uint8_t>(0x80 + (number & 0x0F)), value}, 0x53, {status});
  return *this;
}

IcdScript& IcdScript::step() {
  icd_.exchange(0x63, {}, 0x9C, {OK});
  return *this;
}

IcdScript& IcdScript::breakCell(int address) {
  // Two bytes, high part first: the address's upper byte masked by pcHighMask_, then its low byte.
  return writeData(breakCell_, {static_cast<uint8_t>((address >> 8) & pcHighMask_), low(address)});
}

IcdScript& IcdScript::run(int breakpoint) {
  breakCell(breakpoint);
  icd_.exchange(0x65, {}, 0x9A, {OK});
  return *this;
}

IcdScript& IcdScript::runTo(int address, int running) {
  run(address);
  // running counts the queries answered not halted before the one answered halted, so runTo(a, 2)
  // adds three queries in all.
  for (int i = 0; i < running; ++i) {
    query(false);
  }
  return query(true);
}

IcdScript& IcdScript::halt(uint8_t status) {
  icd_.exchange(0x66, {}, 0x99, {status});
  return *this;
}

IcdScript& IcdScript::reset(uint8_t status) {
  // halt uses its default status here; the given status goes only to the final exchange, after the
  // break cell is written as {0, 0}.
  halt();
  writeData(breakCell_, {0, 0});
  icd_.exchange(0x69, {}, 0x96, {status});
  return *this;
}

IcdScript& IcdScript::vdd(uint8_t tenths) {
  icd_.exchange(0x3A, {0x80}, 0xC5, {OK, tenths});
  return *this;
}

IcdScript& IcdScript::then(std::function<void()> action) {
  icd_.then(std::move(action));
  return *this;
}

}  // namespace icdserver::testing
