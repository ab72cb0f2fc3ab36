#include "client/launch_options.h"

namespace icdclient {

std::vector<std::string> serverArguments(const LaunchOptions& o, int requestPort, int eventPort) {
  std::vector<std::string> args = {std::to_string(requestPort), std::to_string(eventPort), o.sourceDir, o.object,
                                   o.core.programWords};
  // The optional positions, each with the value that changes nothing, up to
  // the last one asked for.
  const std::vector<std::string> positions = {
      o.core.core.empty() ? "00" : o.core.core, o.core.ramBanks.empty() ? "2" : o.core.ramBanks,
      o.core.sfrBanks.empty() ? "1" : o.core.sfrBanks, o.core.highBreak ? "1" : "0", o.core.pc14 ? "1" : "0",
      o.core.pc15 ? "1" : "0"};
  const bool given[] = {!o.core.core.empty(), !o.core.ramBanks.empty(), !o.core.sfrBanks.empty(),
                        o.core.highBreak,     o.core.pc14,              o.core.pc15};
  size_t count = 0;
  for (size_t i = 0; i < positions.size(); ++i) {
    if (given[i]) {
      count = i + 1;
    }
  }
  args.insert(args.end(), positions.begin(), positions.begin() + static_cast<long>(count));
  return args;
}

std::vector<std::string> simArguments(const LaunchOptions& o) {
  // The program size always goes along: icdsim would otherwise take the
  // object's processor's, which need not be the size the server was given.
  std::vector<std::string> args = {"--object", o.object, "--program-words", o.core.programWords};
  if (!o.core.core.empty()) {
    args.insert(args.end(), {"--core", o.core.core});
  }
  if (!o.core.ramBanks.empty()) {
    args.insert(args.end(), {"--ram-banks", o.core.ramBanks});
  }
  if (!o.core.sfrBanks.empty()) {
    args.insert(args.end(), {"--sfr-banks", o.core.sfrBanks});
  }
  if (o.core.highBreak) {
    args.push_back("--high-break");
  }
  if (o.core.pc14) {
    args.push_back("--pc14");
  }
  if (o.core.pc15) {
    args.push_back("--pc15");
  }
  return args;
}

}  // namespace icdclient
