#include "client/code_flow.h"

#include <algorithm>

namespace icdclient {

namespace {

using m16::isa::flow_class;

constexpr uint32_t kMask = ProgramModel::kAddressSpace - 1;

uint32_t wordOr0xFFFF(const ProgramModel& model, uint32_t address) {
  // The server reads an absent word as 0xFFFF (NOPZ): a plain word.
  return model.word(address & kMask).value_or(0xFFFF);
}

bool straight(flow_class c) { return c == flow_class::plain || c == flow_class::page_select; }

/// The addresses a 12-bit target can reach: in the page given, or (page
/// unknown) in every page that holds code; only those that hold a word.
std::vector<uint32_t> targetsOf(const ProgramModel& model, int target, std::optional<int> page) {
  std::vector<uint32_t> found;
  auto add = [&](int p) {
    const auto address = static_cast<uint32_t>(p << 12 | target) & kMask;
    if (model.word(address) && std::find(found.begin(), found.end(), address) == found.end()) {
      found.push_back(address);
    }
  };
  if (page) {
    add(*page);
  } else {
    for (int p : model.codePages()) {
      add(p);
    }
  }
  return found;
}

struct CallInfo {
  bool enterable = false;  ///< every address the call may reach has a line entry (and there is one)
  bool user = false;       ///< the likeliest target is user code
  std::vector<uint32_t> targets;
};

/// A call at address; page is PCH's page where a MOVP of the same leg set it.
CallInfo callInfo(const ProgramModel& model, uint32_t address, std::optional<int> page) {
  CallInfo info;
  const int target = m16::isa::target_of(wordOr0xFFFF(model, address));
  info.targets = targetsOf(model, target, page);
  info.enterable = !info.targets.empty();
  for (uint32_t t : info.targets) {
    info.enterable = info.enterable && model.lineAt(t) != nullptr;
  }
  // Without a MOVP in the leg, the routine is likeliest in the caller's page.
  const auto likeliest = static_cast<uint32_t>((page.value_or(static_cast<int>(address >> 12)) << 12) | target);
  info.user = model.isUserCode(likeliest);
  return info;
}

std::vector<uint32_t> afterRunning(const ProgramModel& model, uint32_t address, std::optional<int> page) {
  const uint32_t w = wordOr0xFFFF(model, address);
  switch (m16::isa::flow_class_of(w)) {
    case flow_class::plain:
    case flow_class::page_select:
      return {(address + 1) & kMask};
    case flow_class::skip:
      return {(address + 1) & kMask, (address + 2) & kMask};
    case flow_class::jump:
      return targetsOf(model, m16::isa::target_of(w), page);
    case flow_class::call: {
      std::vector<uint32_t> next = targetsOf(model, m16::isa::target_of(w), page);
      next.push_back((address + 1) & kMask);  // a library routine, carried out by the server
      return next;
    }
    case flow_class::ret:
    case flow_class::pc_write:
      break;
  }
  return {};
}

}  // namespace

std::vector<uint32_t> successorsOf(const ProgramModel& model, uint32_t address) {
  return afterRunning(model, address, std::nullopt);
}

StepLeg planLeg(const ProgramModel& model, uint32_t pc, StepKind kind) {
  StepLeg leg;
  const LineRange* range = model.rangeAt(pc);
  const uint32_t end = range != nullptr ? range->end : pc + 1;
  std::optional<int> page;  // set by a MOVP of the leg

  if (model.classAt(pc) == flow_class::call) {
    const CallInfo call = callInfo(model, pc, page);
    if (!call.enterable) {
      leg.action = StepLeg::Action::StepOver;
      return leg;
    }
    leg.action = StepLeg::Action::StepInto;
    leg.successors = call.targets;
    leg.successors.push_back(pc + 1);
    if (kind == StepKind::Over) {
      leg.returnTo = pc + 1;
    }
    return leg;
  }

  leg.action = StepLeg::Action::RunTo;
  uint32_t last = end - 1;
  for (uint32_t a = pc; a < end; ++a) {
    const flow_class c = model.classAt(a);
    if (c == flow_class::page_select) {
      page = m16::isa::page_of(wordOr0xFFFF(model, a));
      continue;
    }
    if (c == flow_class::plain) {
      continue;
    }
    if (c == flow_class::call) {
      const CallInfo call = callInfo(model, a, page);
      if (call.enterable && call.user && (kind == StepKind::Into || a == end - 1)) {
        // Break on the call itself: the target stops at the routine's first word.
        leg.breakAt = a;
        leg.successors = call.targets;
        leg.successors.push_back(a + 1);
        if (kind == StepKind::Over) {
          leg.returnTo = a + 1;
        }
        return leg;
      }
      if (a == end - 1) {
        // A call of library code (which the server would carry the target
        // out of, taking the stop for a flow it cannot explain) or of code
        // without lines ends the leg before it; the next leg steps at it.
        last = a - 1;  // a > pc here
        break;
      }
      continue;  // the run goes over the call
    }
    last = a;  // a jump, skip, return or PC write ends the leg
    break;
  }
  leg.breakAt = last;
  leg.successors = afterRunning(model, last, page);
  return leg;
}

ReturnWalk walkToReturn(const ProgramModel& model, uint32_t start, int page, uint32_t breakpoint) {
  // Between two questions to the target the walk is a function of the
  // address and the page alone: a state met twice is a loop.
  std::vector<bool> seen(static_cast<size_t>(ProgramModel::kAddressSpace) * 16, false);
  uint32_t a = start & kMask;
  int g = page & 0xF;
  for (;;) {
    const size_t state = static_cast<size_t>(a) * 16 + static_cast<size_t>(g);
    if (seen[state]) {
      return {ReturnWalk::End::Loop, a};
    }
    seen[state] = true;
    if (breakpoint != 0 && a == breakpoint) {
      return {ReturnWalk::End::Breakpoint, a};
    }
    const uint32_t w = wordOr0xFFFF(model, a);
    switch (m16::isa::flow_class_of(w)) {
      case flow_class::page_select:
        g = m16::isa::page_of(w);
        a = a + 1;
        break;
      case flow_class::call:
        a = a + 1;  // the routine is taken to return
        break;
      case flow_class::jump:
        a = static_cast<uint32_t>(m16::isa::target_of(w) | g << 12);
        break;
      case flow_class::ret:
        return {ReturnWalk::End::Return, a};
      case flow_class::skip:
        if (m16::isa::flow_class_of(wordOr0xFFFF(model, a + 1)) == flow_class::ret) {
          return {ReturnWalk::End::RunTime, a};
        }
        a = a + 2;  // taken, as the server's walk assumes
        break;
      case flow_class::pc_write:
        return {ReturnWalk::End::RunTime, a};
      case flow_class::plain:
        a = a + 1;
        break;
    }
    a &= kMask;
  }
}

ReturnWalk walkToReturnAnyPage(const ProgramModel& model, uint32_t start, uint32_t breakpoint) {
  const int own = static_cast<int>((start >> 12) & 0xF);
  const ReturnWalk first = walkToReturn(model, start, own, breakpoint);
  if (first.end != ReturnWalk::End::Loop) {
    return first;
  }
  for (int page : model.codePages()) {
    if (page != own) {
      if (const ReturnWalk other = walkToReturn(model, start, page, breakpoint); other.end != ReturnWalk::End::Loop) {
        return other;
      }
    }
  }
  return first;
}

bool soleEntryFromBefore(const ProgramModel& model, uint32_t address) {
  if (address == 0 || address >= ProgramModel::kAddressSpace || !model.word(address) || !model.word(address - 1)) {
    return false;
  }
  const Routine* routine = model.routineAt(address);
  if (routine == nullptr || routine != model.routineAt(address - 1)) {
    return false;  // the routine's first word, or code outside routines (vectors)
  }
  if (!straight(model.classAt(address - 1))) {
    return false;
  }
  if (address >= 2 && model.word(address - 2) && model.classAt(address - 2) == flow_class::skip) {
    return false;
  }
  return !model.labelled(address) && !model.branchTarget(address) && !model.computedJumps();
}

}  // namespace icdclient
