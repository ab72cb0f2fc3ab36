#include "server/session/stepping.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

#include "objlib/instruction_classes.h"
#include "server/debuginfo/debug_tables.h"
#include "server/icdlink/icd_operations.h"
#include "server/icdlink/target_state.h"
#include "server/session/console_texts.h"
#include "server/session/reporting.h"
#include "server/session/session_state.h"
#include "server/startup/server_settings.h"

namespace icdserver {

namespace {

using C = m16::isa::flow_class;
using m16::isa::flow_class_of;
using m16::isa::page_of;
using m16::isa::target_of;

/// Words the walk takes between two abort checks (a power of two).
constexpr long long POLL_INTERVAL = 256;

/// Program words along a walk. A walk mostly moves to the next word, so the
/// entry found last is tried, and the one after it, before a full lookup;
/// what it gives is always code_word_at's answer.
class ProgramWords {
 public:
  uint32_t at(long long address) {
    if (address < INT32_MIN || address > INT32_MAX) {
      return 0xFFFF;  // no word has such an address
    }
    const auto key = static_cast<int32_t>(address);
    const auto end = code_word_table.end();
    if (hint_ != end && hint_->first != key) {
      ++hint_;
    }
    if (hint_ == end || hint_->first != key) {
      hint_ = code_word_table.find(key);
    }
    return hint_ == end ? 0xFFFF : hint_->second;
  }

 private:
  std::map<int32_t, uint32_t>::const_iterator hint_ = code_word_table.end();
};

uint32_t wordAt(long long address) {
  ProgramWords words;
  return words.at(address);
}

/// The program counter's range, (pcHighMask << 8) | 0xFF: a walk wraps where
/// the target's program counter does.
int pcRangeMask() { return ((settings.pcHighMask & 0x7F) << 8) | 0xFF; }

/// The places a walk has passed since its last question to the target: one
/// bit per page for each address. Between two questions the walk is a
/// function of the address and the page alone, so coming back to a pair it
/// has passed means it goes round for ever.
class PassedPlaces {
 public:
  explicit PassedPlaces(int range) : pages_(static_cast<size_t>(range) + 1, 0) {}
  /// Marks the pair; false when it was marked already.
  bool pass(int address, int page) {
    uint16_t& seen = pages_[static_cast<size_t>(address)];
    const auto bit = static_cast<uint16_t>(1u << page);
    if ((seen & bit) != 0) {
      return false;
    }
    seen = static_cast<uint16_t>(seen | bit);
    return true;
  }
  /// The target was asked: what the walk knew about the way is stale.
  void forget() { std::fill(pages_.begin(), pages_.end(), uint16_t{0}); }

 private:
  std::vector<uint16_t> pages_;
};

/// The target ran to the instruction at a; the walk goes on where it stands.
int runToAndFollow(int a, const char* irregular) {
  IcdRunTo(a);
  const int next = IcdGetPC();
  if (flowCheck(a, next) == 1) {
    reportAddresses(irregular, a, next);
  }
  return next;
}

}  // namespace

void waitHalted(int n) {
  for (int i = 0; i < n; ++i) {
    if (IcdQueryHalted() == 0) {
      return;
    }
  }
  fatalError("Debugger Buy,no responsion!\n");
}

int flowCheck(int a, int p) {
  const uint32_t w = wordAt(a);
  const long long from = a;
  const long long to = p;
  bool legal = true;
  switch (flow_class_of(w)) {
    case C::call: {
      const int target = target_of(w);
      const long long reservedTarget = (static_cast<long long>(settings.programMemorySize) - 8) & 0x0FFF;
      legal = (p & 0x0FFF) == target || (target >= reservedTarget && to == from + 1);
      break;
    }
    case C::jump: legal = (p & 0x0FFF) == target_of(w); break;
    case C::ret:
      // A return must land right behind a call; IRET may land anywhere.
      legal = w == m16::isa::WORD_IRET || flow_class_of(wordAt(to - 1)) == C::call;
      break;
    case C::skip: legal = to - from == 1 || to - from == 2; break;
    default: break;
  }
  return legal ? 0 : 1;
}

int walkToReturn(int a, int& r) {
  const int range = pcRangeMask();
  PassedPlaces passed(range);
  long long steps = 0;
  ProgramWords words;
  int g = savedPage;
  a &= range;
  for (;;) {
    // The abort check at the first word and at every 256th after it: between
    // two questions to the target the walk is computation alone, so a halt
    // or stop is noticed within microseconds all the same.
    if ((++steps & (POLL_INTERVAL - 1)) == 1) {
      IcdPollBreak();
    }
    if (breakpointAddress != 0 && a == breakpointAddress) {
      r = a;
      return WALK_BREAKPOINT;
    }
    if (!passed.pass(a, g & 0xF)) {
      r = a;
      return WALK_ENDLESS;
    }
    const uint32_t w = words.at(a);
    switch (flow_class_of(w)) {
      case C::page_select:
        g = page_of(w);
        savedPage = g;
        a = a + 1;
        break;
      case C::call: a = a + 1; break;
      case C::jump: a = target_of(w) | (g << 12); break;
      case C::ret: r = a; return WALK_RETURN;
      case C::skip:
        if (flow_class_of(words.at((a + 1) & range)) == C::ret) {
          // Only the target knows whether the skip is taken.
          a = runToAndFollow(a, "Debug Watch Except, branch condition Error? %#0.4x-%0#.4x" FULL_STOP "\n");
          passed.forget();
        } else {
          a = a + 2;  // taken, as the walk assumes
        }
        break;
      case C::pc_write:
        a = runToAndFollow(a, "PCL operation JMP Error: %#0.4x-%0#.4x" FULL_STOP "\n");
        passed.forget();
        break;
      case C::plain: a = a + 1; break;
    }
    a &= range;
  }
}

int settleHalt() {
  for (bool repeat = false;; repeat = true) {
    if (repeat) {
      IcdPollBreak();
    }
    waitHalted(HALT_QUERIES);
    const int p = IcdGetPC();
    const line_record* rec = line_at_address(p);
    if (rec != nullptr) {
      if (rec->file != nullptr && !source_missing(rec->file)) {
        return p;
      }
      // Library code: run the target to the routine's return.
      int r = 0;
      const int end = walkToReturn(p, r);
      if (end == WALK_BREAKPOINT) {
        reportAddresses("lib run control failed,go out watch error  %#0.4x-%0#.4x" FULL_STOP FULL_STOP "\n", p, r);
        continue;  // the target has not moved
      }
      if (end == WALK_ENDLESS) {
        // No return lies ahead: running on would never end. The stop is
        // reported where the target stands, in the library's file.
        if (p != endlessLibraryShown) {
          reportAddresses("Library code at 0x%04x never returns (it goes round at 0x%04x); the target stops there.\n",
                          p, r);
          endlessLibraryShown = p;
        }
        return p;
      }
      IcdRunTo(r);
      const int next = IcdGetPC();
      if (flowCheck(r, next) == 1) {
        reportAddresses("Correlation of Debug watch Except,Message: %#0.4x-%0#.4x" FULL_STOP FULL_STOP "\n", r, next);
      }
      continue;
    }
    if (static_cast<long long>(p) < static_cast<long long>(settings.programMemorySize) - 8) {
      fatalError("Run Error , unknow where!\n");
    }
    // The monitor's reserved area: one instruction at a time.
    IcdStep();
    const int next = IcdGetPC();
    if (flowCheck(p, next) == 1) {
      reportAddresses("Correlation of Debug watch Except,Message: %#0.4x-%0#.4x" FULL_STOP FULL_STOP "\n", p, next);
    }
  }
}

}  // namespace icdserver
