// icdclient: a command-line debugger on icdserver's text protocol.
#include <cstdio>

#include "client/cli/app.h"
#include "client/cli/options.h"
#include "common/cli.h"

// Options are parsed before anything else runs. A parse failure goes to usage_error with its
// reason. --help wins over --version when both are given, and neither one ever reaches runClient
// or a server.
int main(int argc, char** argv) {
  icdclient::Options options;
  std::string error;
  if (!icdclient::parseOptions(argc, argv, options, error)) {
    return m16cli::usage_error("icdclient", "%s", error.c_str());
  }
  if (options.help) {
    std::fputs(icdclient::usageText(), stdout);
    return 0;
  }
  if (options.version) {
    m16cli::print_version("icdclient");
    return 0;
  }
  return icdclient::runClient(options);
}
