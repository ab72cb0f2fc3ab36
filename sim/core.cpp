// The morvak16 core: decoding program words into operations once, and the
// interpreter loop that executes them. The loop switches on the precomputed
// operation; it takes no lock and makes no call it cannot inline, so that a
// free-running target executes on the order of 10^8 instructions a second.
#include <cstring>

#include "sim/machine.h"

namespace icdsim {

namespace {

// One operation per instruction form. Suffixes: F a data operand, R a
// register, K a literal; the destination comes first (ADD_RF: R = R + f).
enum Op : uint8_t {
  // The order of these values must match OP_NAMES entry for entry, because opName indexes that
  // table by the operation's numeric value.
  NOP, RET, RRET, JMP, CALL, MOVP, MOVB,
  CLR_R, CLR_F, CPLR_F, CPL_F, DECR_F, DEC_F, DECRJZ_F, DECJZ_F, INCR_F, INC_F, INCRJZ_F, INCJZ_F,
  MOVZ_F, MOV_F, RRCR_F, RRC_F, RLCR_F, RLC_F,
  XOR_RF, XOR_FR, ADD_RF, ADD_FR, AND_RF, AND_FR, ORL_RF, ORL_FR, SUB_RF, SUB_FR,
  SWAPR_F, SWAP_F, MOV_RF, MOV_FR,
  CLRB_F, SETB_F, JNB_F, JB_F,
  ADD_RK, AND_RK, ORL_RK, MOV_RK, SUB_RK, XOR_RK,
  CMP_RR, CMP_RK, LD, ST, JNB_R, JB_R,
  ADD_RR, SUB_RR, AND_RR, MOV_RR, ORL_RR, XOR_RR, CLRB_R, SETB_R,
  CPL_R, DEC_R, INC_R, RLC_R, RRC_R, INCJZ_R, DECJZ_R,
  // OP_COUNT sizes OP_NAMES and is the bound opName checks against.
  OP_COUNT
};

// Several operations share one mnemonic because they differ only in operand form. RET is printed
// as CRET.
constexpr const char* OP_NAMES[OP_COUNT] = {
    "NOP", "CRET", "RRET", "JMP", "CALL", "MOVP", "MOVB",
    "CLR", "CLR", "CPLR", "CPL", "DECR", "DEC", "DECRJZ", "DECJZ", "INCR", "INC", "INCRJZ", "INCJZ",
    "MOVZ", "MOV", "RRCR", "RRC", "RLCR", "RLC",
    "XOR", "XOR", "ADD", "ADD", "AND", "AND", "ORL", "ORL", "SUB", "SUB",
    "SWAPR", "SWAP", "MOV", "MOV",
    "CLR", "SET", "JNB", "JB",
    "ADD", "AND", "ORL", "MOV", "SUB", "XOR",
    "CMP", "CMP", "LD", "ST", "JNB", "JB",
    "ADD", "SUB", "AND", "MOV", "ORL", "XOR", "CLR", "SET",
    "CPL", "DEC", "INC", "RLC", "RRC", "INCJZ", "DECJZ",
};

// banked is a mask rather than a flag. It is 0 for an address below commonLimit, so address()
// drops the BSR byte, and 0xFFFF otherwise, so address() keeps it. pcl is set only for the
// unbanked PCL cell, so a banked cell with the same low byte is ordinary memory.
Decoded withData(Op op, uint16_t word, const Layout& layout, uint8_t a = 0) {
  Decoded d;
  d.op = op;
  d.a = a;
  d.f = word & 0xFF;
  d.banked = d.f < layout.commonLimit() ? 0 : 0xFFFF;
  d.pcl = d.f == PCL_ADDRESS && d.banked == 0;
  return d;
}

// Fields not set here, such as f and banked, keep the defaults of Decoded.
Decoded withRegisters(Op op, uint8_t a, uint8_t b = 0) {
  Decoded d;
  d.op = op;
  d.a = a;
  d.b = b;
  return d;
}

}  // namespace

// Any value at or past OP_COUNT yields "?" instead of reading past the table.
const char* opName(uint8_t op) { return op < OP_COUNT ? OP_NAMES[op] : "?"; }

// Each test either returns or falls through, so earlier ranges take precedence. The result depends
// on the layout through withData's banked and pcl fields.
Decoded decode(uint16_t w, const Layout& layout) {
  const uint8_t low3 = w & 0x07;
  const uint8_t mid3 = (w >> 3) & 0x07;
  switch (w) {
    case 0x0008: case 0x0009: return withRegisters(RET, 0);
    default: break;
  }
  const uint8_t high = w >> 8;
  // Only bits 0-2 select the register; bits 3-7 of a 0x02xx word are ignored.
  if (high == 0x02) return withRegisters(CLR_R, low3);
  // There are 17 high bytes, 0x03 to 0x13, one per BY_HIGH entry. For example, 0x0B91 gives index
  // 8, which is INC_F on 0x91.
  if (high >= 0x03 && high <= 0x13) {
    static constexpr Op BY_HIGH[] = {CLR_F,    CPLR_F, CPL_F,  DECR_F, DEC_F,  DECRJZ_F, DECJZ_F, INCR_F, INC_F,
                                     INCRJZ_F, INCJZ_F, MOVZ_F, MOV_F,  RRCR_F, RRC_F,    RLCR_F,  RLC_F};
    return withData(BY_HIGH[high - 0x03], w, layout);
  }
  if (high == 0xE0) return withRegisters(MOVP, w & 0xFF);
  if (high == 0xE1) return withRegisters(MOVB, w & 0xFF);
  if (w >= 0x1800 && w < 0x4000) {  // register in bits 9-10, direction in bit 8
    static constexpr Op TO_R[] = {XOR_RF, ADD_RF, AND_RF, ORL_RF, SUB_RF};
    static constexpr Op TO_F[] = {XOR_FR, ADD_FR, AND_FR, ORL_FR, SUB_FR};
    // w >> 11 runs from 3 to 7 here, so group is 0 to 4. For example, 0x2490 gives group 1 with
    // bit 8 clear, which is ADD_RF with register 2 and f 0x90.
    const int group = (w >> 11) - 3;
    return withData((w & 0x0100) ? TO_F[group] : TO_R[group], w, layout, (w >> 9) & 0x03);
  }
  if (w >= 0x4000 && w < 0x6000) {  // register in bits 9-11
    static constexpr Op FORMS[] = {SWAPR_F, SWAP_F, MOV_RF, MOV_FR};
    // Bit 12 picks SWAP or MOV and bit 8 picks the direction. For example, 0x5590 gives index 2|1
    // = 3, which is MOV_FR with register (0x5590 >> 9) & 7 = 2.
    return withData(FORMS[((w >> 11) & 0x02) | ((w >> 8) & 0x01)], w, layout, (w >> 9) & 0x07);
  }
  if (w >= 0x6000 && w < 0x8000) {  // bit number in bits 8-10
    static constexpr Op FORMS[] = {CLRB_F, SETB_F, JNB_F, JB_F};
    // Bits 11-12 pick the form. For example, 0x7891 gives index 3, which is JB_F testing bit 0 of
    // 0x91.
    return withData(FORMS[(w >> 11) & 0x03], w, layout, (w >> 8) & 0x07);
  }
  if (w >= 0x8000 && w < 0xB800) {  // register in bits 8-10, literal
    static constexpr Op FORMS[] = {ADD_RK, AND_RK, ORL_RK, MOV_RK, SUB_RK, XOR_RK, RRET};
    // w >> 11 runs from 0x10 to 0x16, so index 6 is RRET for 0xB000-0xB7FF. Words 0xB800-0xBFFF
    // match no later test and decode as NOP. For example, 0x9910 is MOV_RK with register 1 and
    // literal 0x10.
    return withRegisters(FORMS[(w >> 11) - 0x10], (w >> 8) & 0x07, w & 0xFF);
  }
  if (w >= 0xC000 && w < 0xE000) {
    Decoded d;
    // Only the 12-bit target is stored; the page bits are taken from PCH when the instruction
    // executes.
    d.op = w < 0xD000 ? JMP : CALL;
    d.f = w & 0x0FFF;
    return d;
  }
  if ((w & 0xFFC0) == 0xF180) return withRegisters(CMP_RR, low3, mid3);
  // The literal has four bits, bits 3-6, so CMP_RK compares against 0 to 15.
  if ((w & 0xFF80) == 0xF280) return withRegisters(CMP_RK, low3, (w >> 3) & 0x0F);
  // In these forms a is bits 0-2 and b is bits 3-5. For CLRB_R and SETB_R, b is a bit number. For
  // example, 0xF72C is LD with a = 4 and b = 5.
  switch (w & 0xFFC0) {
    case 0xF700: return withRegisters(LD, low3, mid3);
    case 0xF740: return withRegisters(ST, low3, mid3);
    case 0xF780: return withRegisters(JNB_R, low3, mid3);
    case 0xF7C0: return withRegisters(JB_R, low3, mid3);
    case 0xF800: return withRegisters(ADD_RR, low3, mid3);
    case 0xF840: return withRegisters(SUB_RR, low3, mid3);
    case 0xF880: return withRegisters(AND_RR, low3, mid3);
    case 0xF8C0: return withRegisters(MOV_RR, low3, mid3);
    case 0xF900: return withRegisters(ORL_RR, low3, mid3);
    case 0xF940: return withRegisters(XOR_RR, low3, mid3);
    case 0xFE00: return withRegisters(CLRB_R, low3, mid3);
    case 0xFE40: return withRegisters(SETB_R, low3, mid3);
    default: break;
  }
  // For example, 0xFF59 masks to 0xFF58, which is DECJZ_R on register 1.
  switch (w & 0xFFF8) {
    case 0xFF00: return withRegisters(CPL_R, low3);
    case 0xFF08: return withRegisters(DEC_R, low3);
    case 0xFF10: return withRegisters(INC_R, low3);
    case 0xFF18: return withRegisters(RLC_R, low3);
    case 0xFF20: return withRegisters(RRC_R, low3);
    case 0xFF50: return withRegisters(INCJZ_R, low3);
    case 0xFF58: return withRegisters(DECJZ_R, low3);
    default: break;
  }
  return withRegisters(NOP, 0);  // NOP, IDLE, CWDT, NOPZ and the undefined words
}

// The constructor fills program with ERASED_WORD and data with zeros, then decodes every word so
// that decoded matches program from the start.
Machine::Machine(Layout layout_)
    : layout(layout_), program(PROGRAM_SPACE, ERASED_WORD), decoded(PROGRAM_SPACE), data(DATA_SPACE, 0) {
  redecode();
}

// The mask wraps the address only if PROGRAM_SPACE is a power of two. Writing through here keeps
// program and decoded in step, whereas a direct write to program would leave a stale decoded
// entry.
void Machine::setWord(uint32_t address, uint16_t word) {
  address &= PROGRAM_SPACE - 1;
  program[address] = word;
  decoded[address] = decode(word, layout);
}

// This must be called after any change to program made without setWord, or to the layout, since
// banked and pcl depend on commonLimit.
void Machine::redecode() {
  for (uint32_t a = 0; a < PROGRAM_SPACE; ++a) {
    decoded[a] = decode(program[a], layout);
  }
}

// Only registers, the stack, sp, pc and the PSW, PCH and BSR cells are reset. Other data cells and
// any execution counts keep their values.
void Machine::clearCore() {
  r.fill(0);
  stack.fill(0);
  sp = 0;
  pc = 0;
  data[PSW_ADDRESS] = 0;
  data[PCH_ADDRESS] = 0;
  data[BSR_ADDRESS] = 0;
}

// This applies the same mapping as address() in runLoop. A cell below commonLimit is common to all
// banks; any other takes BSR & bankLimit as its high byte.
uint16_t Machine::directAddress(uint8_t f) const {
  if (f < layout.commonLimit()) {
    return f;
  }
  return static_cast<uint16_t>((data[BSR_ADDRESS] & layout.bankLimit()) << 8 | f);
}

namespace {

// The shift promotes to int, and the cast keeps the low byte, so 0x3C becomes 0xC3.
inline uint8_t swapNibbles(uint8_t v) { return static_cast<uint8_t>(v << 4 | v >> 4); }

// The loop in two versions: one that counts each executed word (coverage
// and profile) and one that does not, so that counting costs nothing when it
// is off and one increment an instruction when it is on.
template <bool kCount>
RunResult runLoop(Machine& m, uint64_t budget, uint32_t breakAddress) {
  // The pointers and layout values are copied into locals so the loop does not reread Machine
  // members on each instruction.
  const Decoded* const code = m.decoded.data();
  // In the counting version, counts is indexed by every executed address, so executions must have
  // an entry for every address pcMask allows.
  uint64_t* const counts = m.executions.data();
  uint8_t* const data = m.data.data();
  uint8_t* const r = m.r.data();
  const uint16_t pcMask = m.layout.pcMask();
  const uint8_t bankLimit = m.layout.bankLimit();
  const uint16_t commonLimit = m.layout.commonLimit();
  // pc lives in a local for the whole run and is stored back to m.pc only on return.
  uint32_t pc = m.pc;
  uint64_t done = 0;

  // The PSW is updated before a result is stored, so that an instruction
  // whose destination is the PSW leaves its result there, not its flags.
  auto flags = [data](uint8_t mask, uint8_t value) {
    data[PSW_ADDRESS] = static_cast<uint8_t>((data[PSW_ADDRESS] & ~mask) | value);
  };
  auto zc = [&](unsigned result, bool carry) {
    // Z is judged on the low byte, so wrapped unsigned differences work. For example, 5 - 5 sets
    // Z, while 3 - 5 has low byte 0xFE and clears it.
    flags(FLAG_Z | FLAG_C, static_cast<uint8_t>(((result & 0xFF) == 0 ? FLAG_Z : 0) | (carry ? FLAG_C : 0)));
  };
  // Only Z changes; the carry keeps its value.
  auto z = [&](unsigned result) { flags(FLAG_Z, (result & 0xFF) == 0 ? FLAG_Z : 0); };
  auto address = [data, bankLimit](const Decoded& d) -> uint32_t {
    // << binds tighter than &, so the banked mask applies to the shifted BSR byte. For example, a
    // banked f of 0x90 with a masked BSR of 2 gives 0x290.
    return d.f | (static_cast<uint32_t>(data[BSR_ADDRESS] & bankLimit) << 8 & d.banked);
  };
  // pc already points at the next word, which the low byte reads as.
  auto readF = [&](const Decoded& d) -> uint8_t {
    // For example, an instruction at 0x0123 that reads PCL gets 0x24.
    return d.pcl ? static_cast<uint8_t>(pc) : data[address(d)];
  };
  // A write of the low byte jumps within the page that PCH gives.
  auto writeF = [&](const Decoded& d, unsigned v) {
    if (d.pcl) {
      // Because pc has already advanced, this replaces the next address: with PCH at 0x01 and v at
      // 0x40, execution continues at 0x0140 after masking.
      pc = (static_cast<uint32_t>(data[PCH_ADDRESS]) << 8 | (v & 0xFF)) & pcMask;
    } else {
      data[address(d)] = static_cast<uint8_t>(v);
    }
  };
  auto indirect = [&](uint8_t v) -> uint32_t {
    // LD and ST apply the PCL rules themselves, since this only maps the address.
    return v < commonLimit ? v : (static_cast<uint32_t>(data[BSR_ADDRESS] & bankLimit) << 8 | v);
  };
  auto skipIf = [&](bool condition) {
    // A skip passes over exactly one word, wrapping at pcMask like the normal advance.
    if (condition) pc = (pc + 1) & pcMask;
  };
  // The top nibble of PCH becomes bits 12-15 of a JMP or CALL target. For example, with PCH at
  // 0x25, JMP 0x001 goes to 0x2001 before masking.
  auto page = [&]() -> uint32_t { return static_cast<uint32_t>(data[PCH_ADDRESS] >> 4) << 12; };
  auto push = [&](uint32_t v) {
    // The stack is circular with STACK_DEPTH entries. A push past the depth overwrites the oldest
    // entry without any error.
    m.stack[m.sp % STACK_DEPTH] = static_cast<uint16_t>(v);
    m.sp = static_cast<uint8_t>((m.sp + 1) % STACK_DEPTH);
  };
  auto pop = [&]() -> uint32_t {
    // Popping an empty stack wraps sp to STACK_DEPTH - 1 and returns whatever is stored there.
    m.sp = static_cast<uint8_t>((m.sp + STACK_DEPTH - 1) % STACK_DEPTH);
    return m.stack[m.sp];
  };

  // A budget of 0 executes nothing and ends with Budget.
  while (done < budget) {
    // at is the address being executed, kept for the counts and the break test after pc moves on.
    const uint32_t at = pc;
    const Decoded& d = code[at];
    // Advancing before execution gives CALL its return address, lets PCL reads see the next word,
    // and makes a skip add one more.
    pc = (pc + 1) & pcMask;
    ++done;
    if constexpr (kCount) {
      ++counts[at];
    }
    unsigned x, y, v;
    switch (d.op) {
      case NOP: break;
      // Both 0x0008 and 0x0009 decode to RET and arrive here.
      case RET: pc = pop() & pcMask; break;
      case RRET: r[d.a] = d.b; pc = pop() & pcMask; break;
      case JMP: pc = (page() | d.f) & pcMask; break;
      case CALL: push(pc); pc = (page() | d.f) & pcMask; break;
      // The new PCH takes effect for the next JMP, CALL or PCL write, not this one.
      case MOVP: data[PCH_ADDRESS] = d.a; break;
      case MOVB: data[BSR_ADDRESS] = d.a; break;

      // A clear always sets Z and leaves C alone.
      case CLR_R: flags(FLAG_Z, FLAG_Z); r[d.a] = 0; break;
      case CLR_F: flags(FLAG_Z, FLAG_Z); writeF(d, 0); break;
      // The forms whose names carry an R suffix before _F write their result to R0 and leave f
      // unchanged.
      case CPLR_F: v = ~readF(d) & 0xFF; zc(v, false); r[0] = static_cast<uint8_t>(v); break;
      case CPL_F: v = ~readF(d) & 0xFF; zc(v, false); writeF(d, v); break;
      // C reports the borrow: x = 0 gives v = 0xFF with C set and Z clear.
      case DECR_F: x = readF(d); v = (x - 1) & 0xFF; zc(v, x == 0); r[0] = static_cast<uint8_t>(v); break;
      case DEC_F: x = readF(d); v = (x - 1) & 0xFF; zc(v, x == 0); writeF(d, v); break;
      // The skip forms leave the PSW untouched.
      case DECRJZ_F: v = (readF(d) - 1) & 0xFF; r[0] = static_cast<uint8_t>(v); skipIf(v == 0); break;
      // When the destination is PCL, writeF has already jumped, so skipping would move the jump
      // target by one.
      case DECJZ_F: v = (readF(d) - 1) & 0xFF; writeF(d, v); skipIf(v == 0 && !d.pcl); break;
      case INCR_F: x = readF(d); v = (x + 1) & 0xFF; zc(v, x == 0xFF); r[0] = static_cast<uint8_t>(v); break;
      case INC_F: x = readF(d); v = (x + 1) & 0xFF; zc(v, x == 0xFF); writeF(d, v); break;
      case INCRJZ_F: v = (readF(d) + 1) & 0xFF; r[0] = static_cast<uint8_t>(v); skipIf(v == 0); break;
      case INCJZ_F: v = (readF(d) + 1) & 0xFF; writeF(d, v); skipIf(v == 0 && !d.pcl); break;
      case MOVZ_F: v = readF(d); z(v); r[0] = static_cast<uint8_t>(v); break;
      case MOV_F: v = readF(d); z(v); writeF(d, v); break;
      case RRCR_F: case RRC_F:
        x = readF(d);
        // This rotates right through the carry: the old C enters bit 7 and bit 0 leaves into C.
        // For example, x = 0x01 with C clear gives 0x00 with C and Z set.
        v = (x >> 1) | ((data[PSW_ADDRESS] & FLAG_C) ? 0x80 : 0);
        zc(v, x & 1);
        if (d.op == RRC_F) writeF(d, v); else r[0] = static_cast<uint8_t>(v);
        break;
      case RLCR_F: case RLC_F:
        x = readF(d);
        // The masked carry is ORed straight into bit 0, which relies on FLAG_C being bit 0 of the
        // PSW. For example, x = 0x80 with C set gives 0x01 with C set.
        v = ((x << 1) | (data[PSW_ADDRESS] & FLAG_C)) & 0xFF;
        zc(v, x & 0x80);
        if (d.op == RLC_F) writeF(d, v); else r[0] = static_cast<uint8_t>(v);
        break;

      // The logical operations always clear C.
      case XOR_RF: v = r[d.a] ^ readF(d); zc(v, false); r[d.a] = static_cast<uint8_t>(v); break;
      case XOR_FR: v = readF(d) ^ r[d.a]; zc(v, false); writeF(d, v); break;
      case AND_RF: v = r[d.a] & readF(d); zc(v, false); r[d.a] = static_cast<uint8_t>(v); break;
      case AND_FR: v = readF(d) & r[d.a]; zc(v, false); writeF(d, v); break;
      case ORL_RF: v = r[d.a] | readF(d); zc(v, false); r[d.a] = static_cast<uint8_t>(v); break;
      case ORL_FR: v = readF(d) | r[d.a]; zc(v, false); writeF(d, v); break;
      // The sum can reach 0x1FE. For example, 0xF0 + 0x20 = 0x110 stores 0x10 with C set and Z
      // clear.
      case ADD_RF: v = r[d.a] + readF(d); zc(v, v > 0xFF); r[d.a] = static_cast<uint8_t>(v); break;
      case ADD_FR: v = readF(d) + r[d.a]; zc(v, v > 0xFF); writeF(d, v); break;
      // C is the borrow x < y. For example, 0x10 - 0x20 stores 0xF0 with C set.
      case SUB_RF: x = r[d.a]; y = readF(d); zc(x - y, x < y); r[d.a] = static_cast<uint8_t>(x - y); break;
      case SUB_FR: x = readF(d); y = r[d.a]; zc(x - y, x < y); writeF(d, x - y); break;
      // The SWAP and MOV forms in this group change no flags.
      case SWAPR_F: r[d.a] = swapNibbles(readF(d)); break;
      case SWAP_F: writeF(d, swapNibbles(readF(d))); break;
      case MOV_RF: r[d.a] = readF(d); break;
      case MOV_FR: writeF(d, r[d.a]); break;

      case CLRB_F: case SETB_F:
        x = readF(d);
        // C receives the bit's previous value and Z reflects the new byte. For example, CLRB of
        // bit 2 in 0x04 gives 0 with C and Z both set.
        v = d.op == SETB_F ? (x | 1u << d.a) : (x & ~(1u << d.a) & 0xFF);
        zc(v, (x >> d.a) & 1);
        writeF(d, v);
        break;
      // The next word is skipped when bit a of f is clear.
      case JNB_F: skipIf(!((readF(d) >> d.a) & 1)); break;
      case JB_F: skipIf((readF(d) >> d.a) & 1); break;

      case ADD_RK: v = r[d.a] + d.b; zc(v, v > 0xFF); r[d.a] = static_cast<uint8_t>(v); break;
      case AND_RK: v = r[d.a] & d.b; zc(v, false); r[d.a] = static_cast<uint8_t>(v); break;
      case ORL_RK: v = r[d.a] | d.b; zc(v, false); r[d.a] = static_cast<uint8_t>(v); break;
      case MOV_RK: r[d.a] = d.b; break;
      case SUB_RK: x = r[d.a]; zc(x - d.b, x < d.b); r[d.a] = static_cast<uint8_t>(x - d.b); break;
      case XOR_RK: v = r[d.a] ^ d.b; zc(v, false); r[d.a] = static_cast<uint8_t>(v); break;

      // CMP sets the same flags as SUB but stores nothing.
      case CMP_RR: x = r[d.a]; y = r[d.b]; zc(x - y, x < y); break;
      case CMP_RK: x = r[d.a]; zc(x - d.b, x < d.b); break;
      case LD:
        x = indirect(r[d.b]);
        // A register pointing at PCL reads the low byte of the advanced pc, just as a direct read
        // would.
        r[d.a] = x == PCL_ADDRESS ? static_cast<uint8_t>(pc) : data[x];
        break;
      case ST:
        // The program counter is written only by the direct forms.
        x = indirect(r[d.a]);
        if (x != PCL_ADDRESS) data[x] = r[d.b];
        break;
      // Here b is the bit number, taken from bits 3-5 of the word.
      case JNB_R: skipIf(!((r[d.a] >> d.b) & 1)); break;
      case JB_R: skipIf((r[d.a] >> d.b) & 1); break;
      case ADD_RR: v = r[d.a] + r[d.b]; zc(v, v > 0xFF); r[d.a] = static_cast<uint8_t>(v); break;
      case SUB_RR: x = r[d.a]; y = r[d.b]; zc(x - y, x < y); r[d.a] = static_cast<uint8_t>(x - y); break;
      case AND_RR: v = r[d.a] & r[d.b]; zc(v, false); r[d.a] = static_cast<uint8_t>(v); break;
      case MOV_RR: r[d.a] = r[d.b]; break;
      case ORL_RR: v = r[d.a] | r[d.b]; zc(v, false); r[d.a] = static_cast<uint8_t>(v); break;
      case XOR_RR: v = r[d.a] ^ r[d.b]; zc(v, false); r[d.a] = static_cast<uint8_t>(v); break;
      case CLRB_R: case SETB_R:
        x = r[d.a];
        v = d.op == SETB_R ? (x | 1u << d.b) : (x & ~(1u << d.b) & 0xFF);
        zc(v, (x >> d.b) & 1);
        r[d.a] = static_cast<uint8_t>(v);
        break;

      case CPL_R: v = ~r[d.a] & 0xFF; zc(v, false); r[d.a] = static_cast<uint8_t>(v); break;
      case DEC_R: x = r[d.a]; v = (x - 1) & 0xFF; zc(v, x == 0); r[d.a] = static_cast<uint8_t>(v); break;
      case INC_R: x = r[d.a]; v = (x + 1) & 0xFF; zc(v, x == 0xFF); r[d.a] = static_cast<uint8_t>(v); break;
      case RLC_R:
        x = r[d.a];
        v = ((x << 1) | (data[PSW_ADDRESS] & FLAG_C)) & 0xFF;
        zc(v, x & 0x80);
        r[d.a] = static_cast<uint8_t>(v);
        break;
      case RRC_R:
        x = r[d.a];
        v = (x >> 1) | ((data[PSW_ADDRESS] & FLAG_C) ? 0x80 : 0);
        zc(v, x & 1);
        r[d.a] = static_cast<uint8_t>(v);
        break;
      // The register wraps without touching flags; for example, 0xFF becomes 0 and the next word
      // is skipped.
      case INCJZ_R: r[d.a] = static_cast<uint8_t>(r[d.a] + 1); skipIf(r[d.a] == 0); break;
      case DECJZ_R: r[d.a] = static_cast<uint8_t>(r[d.a] - 1); skipIf(r[d.a] == 0); break;
      default: break;
    }
    // The break test follows execution, so the instruction at breakAddress always runs. A run that
    // starts there executes it once and stops with pc past it or at its target.
    if (at == breakAddress) {
      m.pc = static_cast<uint16_t>(pc);
      return {RunEnd::Break, done};
    }
  }
  m.pc = static_cast<uint16_t>(pc);
  return {RunEnd::Budget, done};
}

}  // namespace

RunResult run(Machine& m, uint64_t budget, uint32_t breakAddress) {
  // The counting version is used whenever executions has entries; otherwise the loop runs without
  // any counting.
  return m.executions.empty() ? runLoop<false>(m, budget, breakAddress) : runLoop<true>(m, budget, breakAddress);
}

}  // namespace icdsim
