// Any byte stream from the ICD into the frame receiver: the receiver reads
// frames from it until it runs dry, through good frames, bad ones, NAKs and
// the fatal end after four failed attempts, and never reads or writes past a
// buffer.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "server/icdlink/com_port.h"
#include "server/icdlink/frames.h"
#include "server/icdlink/link_timing.h"
#include "server/session/reporting.h"

namespace {

using namespace icdserver;

/// A port whose line delivers the fuzz input and swallows what is written.
class InputPort : public CComPort {
 public:
  InputPort(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool IsOpen() const override { return true; }
  void RaiseRts() override {}
  void DropRts() override {}
  void RaiseDtr() override {}
  void DropDtr() override {}
  void DiscardInput() override {}
  void DiscardOutput() override {}
  uint32_t Read(void* buffer, uint32_t count) override {
    const size_t n = count < size_ - at_ ? count : size_ - at_;
    std::memcpy(buffer, data_ + at_, n);
    at_ += n;
    return static_cast<uint32_t>(n);
  }
  uint32_t Write(const void*, uint32_t count) override { return count; }
  bool drained() const { return at_ == size_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

struct ProcessEnd {};

[[noreturn]] void throwExit(int) { throw ProcessEnd{}; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  // The receiver's retry notes go to standard error; libFuzzer keeps its own
  // output (and the sanitizers') when asked to close that stream.
  static std::vector<char*> args(*argv, *argv + *argc);
  static char closeStderr[] = "-close_fd_mask=2";
  args.insert(args.begin() + 1, closeStderr);
  *argc = static_cast<int>(args.size());
  args.push_back(nullptr);
  *argv = args.data();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  linkTiming.pause = [](int) {};
  setExitHook(throwExit);
  InputPort port(data, size);
  // Each frame takes at least one byte of input, so this ends.
  for (size_t frames = 0; frames <= size && !port.drained(); ++frames) {
    uint8_t buffer[FRAME_BUFFER_SIZE];
    int length = -1;
    try {
      const int code = receiveFrameOn(port, buffer, length);
      if (code < 0 || code > 255 || length < 0 || length > FRAME_MAX_DATA ||
          buffer[length] != frameChecksum(static_cast<uint8_t>(code), length, buffer) ||
          buffer[length + 2] != FRAME_END) {
        std::abort();
      }
    } catch (const ProcessEnd&) {
      break;  // four failed attempts: the process would end here
    }
  }
  return 0;
}
