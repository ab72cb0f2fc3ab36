// icddap's input from the editor: the framing of a byte stream into
// messages, their JSON, the launch and attach arguments, and the handling of
// every request that needs no session (the others are answered "no session").
// Nothing may crash, read out of bounds or hold more than the limits.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "client/dap/adapter.h"
#include "client/dap/framing.h"
#include "client/dap/launch_args.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const int devNull = ::open("/dev/null", O_WRONLY);
  icddap::Writer writer(devNull);
  icddap::Adapter adapter(writer);
  constexpr size_t kLimit = 4096;
  icddap::Framer framer(kLimit);
  const char* text = reinterpret_cast<const char*>(data);
  size_t at = 0;
  size_t step = 1;
  while (at < size) {
    const size_t n = step < size - at ? step : size - at;
    framer.append(text + at, n);
    at += n;
    step = step * 5 % 61 + 1;
    while (auto frame = framer.next()) {
      if (!frame->error.empty()) {
        adapter.handleFramingError(frame->error);
        continue;
      }
      if (frame->body.size() > kLimit) {
        std::abort();
      }
      const nlohmann::json message = nlohmann::json::parse(frame->body, nullptr, false);
      if (message.is_object() && message.contains("arguments")) {
        icddap::SessionArgs args;
        std::string error;
        icddap::parseSessionArgs(message["arguments"], true, args, error);
      }
      // launch and attach would start programs and connect: not here.
      if (message.is_object() && message.contains("command") &&
          (message["command"] == "launch" || message["command"] == "attach")) {
        continue;
      }
      adapter.handleMessage(frame->body);
    }
    if (framer.buffered() > kLimit + 1024 + 61) {
      std::abort();
    }
  }
  return 0;
}
