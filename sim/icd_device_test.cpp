// The device's side of the protocol, in process: every request code against
// its answers, the handshake around the answers, and each fault.
#include "sim/icd_device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

namespace icdsim {
namespace {

constexpr uint8_t U = STATUS_OK;
constexpr uint8_t E = STATUS_REFUSED;

struct Bench {
  // Members are built in declaration order: target, then runner, then device. This matches the
  // reference each one takes to the member before it.
  explicit Bench(Faults faults = {}, TargetConfig config = {}) : target(config), runner(target, 0), device(runner, faults) {}

  /// Host bytes in, device bytes out.
  Bytes feed(const Bytes& bytes) {
    Bytes out;
    device.receive(bytes.data(), bytes.size(), out);
    return out;
  }
  /// Sends a request; returns what came back (the acknowledgement and the first answer).
  Bytes request(uint8_t code, const Bytes& data = {}) { return feed(buildFrame(code, data)); }
  /// A request and every answer, each ACKed; the answers without the handshake bytes.
  std::vector<Bytes> exchange(uint8_t code, const Bytes& data = {}) {
    // A request's output is the acknowledgement followed by the first answer. Each ACK then brings
    // the echo and the next answer, and an ACK that brings only the echo ends the loop.
    Bytes out = request(code, data);
    std::vector<Bytes> answers;
    EXPECT_FALSE(out.empty());
    if (out.empty()) return answers;
    EXPECT_EQ(out[0], REQUEST_ACK);
    out.erase(out.begin());
    while (!out.empty()) {
      answers.push_back(out);
      out = feed({ACK});
      EXPECT_FALSE(out.empty());
      if (out.empty()) break;
      EXPECT_EQ(out[0], ACK);  // the echo
      out.erase(out.begin());
    }
    return answers;
  }

  Target target;
  Runner runner;
  IcdDevice device;
};

Bytes frame(uint8_t code, const Bytes& data) { return buildFrame(code, data); }

/// One byte followed by a frame.
Bytes cat(uint8_t first, const Bytes& rest) {
  Bytes all(rest.size() + 1);
  all[0] = first;
  std::copy(rest.begin(), rest.end(), all.begin() + 1);
  return all;
}

TEST(IcdDevice, AnswersTheProbeAndIgnoresStrayBytes) {
  Bench b;
  // 0x15 is NAK, but with no answer awaiting an ACK it is just a stray byte like 0x00. Both are
  // dropped without a reply.
  EXPECT_EQ(b.feed({0x00, 0x15}), Bytes{});
  EXPECT_EQ(b.feed({PROBE}), probeAnswer());
  EXPECT_EQ(b.device.probes(), 1);
  // A probe right behind a request: a new host, and nothing for the old one.
  Bytes both = buildFrame(0x6C);
  // The request's acknowledgement and answer come out of the same receive call as the probe, so
  // the probe's truncation removes them.
  both.push_back(PROBE);
  EXPECT_EQ(b.feed(both), probeAnswer());
}

TEST(IcdDevice, EveryRequestCodeGetsItsAnswers) {
  TargetConfig config;
  config.eeprom = {0x1111, 0x2222, 0xA5C3};
  Bench b({}, config);
  b.target.machine().data[0x20] = 0x12;
  b.target.machine().data[0x21] = 0x34;
  b.target.machine().data[0x122] = 0x56;
  for (int n = 0; n < 8; ++n) b.target.writeRegister(n, static_cast<uint8_t>(0x10 + n));
  b.target.writeRegister(REG_PSW, 0x05);
  b.target.writeRegister(REG_PCH, 0x21);
  b.target.machine().pc = 0x1234;

  struct Case {
    const char* what;
    uint8_t code;
    Bytes data;
    std::vector<Bytes> answers;
  };
  // The cases run in order on one bench, so the sampled voltage is the 33 set just before. Each
  // answer code is 0xFF minus the request code, so 0x39 is answered by 0xC6. The EEPROM read
  // starts at word 1 of 3, and its third word lies past the end and comes back as FF FF. Address
  // 0x02 reads 0x34, the low byte of the PC set above.
  const Case cases[] = {
      {"power-up", 0x39, {0xFF}, {frame(0xC6, {U})}},
      {"power-up with another byte", 0x39, {0x00}, {frame(0xC6, {E})}},
      {"set voltage", 0x3A, {33}, {frame(0xC5, {U})}},
      {"sample voltage", 0x3A, {0x80}, {frame(0xC5, {U, 33})}},
      {"halted?", 0x6C, {}, {frame(0x93, {U})}},
      {"EEPROM read", 0x36, {0x01, 0x00, 3}, {frame(0xC9, {U}), frame(0x3C, {U, 0x22, 0x22, 0xC3, 0xA5, 0xFF, 0xFF})}},
      {"EEPROM read of 128 words", 0x36, {0x00, 0x00, 128}, {frame(0xC9, {E})}},
      {"data read", 0x35, {0x20, 0x00, 2}, {frame(0xCA, {U}), frame(0x3A, {U, 0x12, 0x34})}},
      {"data read of 0x02 and across a bank", 0x35, {0x02, 0x00, 1}, {frame(0xCA, {U}), frame(0x3A, {U, 0x34})}},
      {"data read in bank 1", 0x35, {0x22, 0x01, 1}, {frame(0xCA, {U}), frame(0x3A, {U, 0x56})}},
      {"data read, short request", 0x35, {0x22, 0x01}, {frame(0xCA, {E})}},
      {"data write of nothing", 0x33, {0x40, 0x00, 0}, {frame(0xCC, {U}), frame(0xC6, {U})}},
      {"R0", 0xA0, {}, {frame(0x5F, {U, 0x10})}},
      {"R7", 0xA7, {}, {frame(0x58, {U, 0x17})}},
      {"PSW", 0xA8, {}, {frame(0x57, {U, 0x05})}},
      {"PCH", 0xA9, {}, {frame(0x56, {U, 0x21})}},
      {"PC high", 0xAA, {}, {frame(0x55, {U, 0x12})}},
      {"PC low", 0xAB, {}, {frame(0x54, {U, 0x34})}},
      {"register write", 0xAC, {0x83, 0x99}, {frame(0x53, {U})}},
      {"register write of number 12", 0xAC, {0x8C, 0x99}, {frame(0x53, {E})}},
      {"unknown request", 0x70, {}, {frame(0x8F, {E})}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(b.exchange(c.code, c.data), c.answers) << c.what;
  }
  EXPECT_TRUE(b.target.powered());
  // The write of 0x83 reached register 3, the low four bits of that number.
  EXPECT_EQ(b.target.readRegister(3), 0x99);
}

TEST(IcdDevice, DataWriteTakesTheFollowingChunksAndEndsWithTheCompletion) {
  Bench b;
  // Announces 3 bytes at 0x7E. The 2-byte chunk leaves one byte to go, so only the last chunk
  // brings the completion as a second answer.
  EXPECT_EQ(b.exchange(0x33, {0x7E, 0x00, 3}), std::vector<Bytes>{frame(0xCC, {U})});
  EXPECT_EQ(b.exchange(0x39, {0x12, 0x34}), std::vector<Bytes>{frame(0xC6, {U})});
  EXPECT_EQ(b.exchange(0x39, {0xFF}), (std::vector<Bytes>{frame(0xC6, {U}), frame(0xC6, {U})}));
  EXPECT_EQ(b.target.machine().data[0x7E], 0x12);
  EXPECT_EQ(b.target.machine().data[0x7F], 0x34);
  EXPECT_EQ(b.target.machine().data[0x80], 0xFF);
  // The write is over: 0x39 with FF is the power-up again.
  EXPECT_EQ(b.exchange(0x39, {0xFF}), std::vector<Bytes>{frame(0xC6, {U})});
  // The second power-up is not taken as a chunk, so 0x81 stays zero.
  EXPECT_EQ(b.target.machine().data[0x81], 0x00);
}

TEST(IcdDevice, StepRunHaltAndReset) {
  Bench b;
  b.target.machine().setWord(0, 0x0B90);  // INC 0x90
  b.target.machine().setWord(1, 0xC000);  // JMP 0
  b.target.writeData(0x7E, 0x10);         // break at 0x1000: never reached
  // One step executes the INC at 0 and leaves the PC at 1.
  EXPECT_EQ(b.exchange(0x63), std::vector<Bytes>{frame(0x9C, {U})});
  EXPECT_EQ(b.target.machine().pc, 1);
  EXPECT_EQ(b.exchange(0x65), std::vector<Bytes>{frame(0x9A, {U})});
  EXPECT_EQ(b.exchange(0x6C), std::vector<Bytes>{frame(0x93, {STATUS_RUNNING})});
  // A step while the target runs is refused.
  EXPECT_EQ(b.exchange(0x63), std::vector<Bytes>{frame(0x9C, {E})});
  EXPECT_EQ(b.exchange(0x66), std::vector<Bytes>{frame(0x99, {U})});
  EXPECT_EQ(b.exchange(0x6C), std::vector<Bytes>{frame(0x93, {U})});
  EXPECT_GT(b.target.machine().data[0x90], 0);
  EXPECT_EQ(b.exchange(0x69), std::vector<Bytes>{frame(0x96, {U})});
  EXPECT_EQ(b.target.machine().pc, 0);
}

TEST(IcdDevice, NakBringsTheSameAnswerAgainAndANewRequestDropsTheRest) {
  Bench b;
  const Bytes first = frame(0xCA, {U});
  EXPECT_EQ(b.request(0x35, {0x00, 0x00, 1}), (cat(REQUEST_ACK, first)));
  // The NAK brings the same status frame again. The new request below drops the data frame still
  // queued, so the exchange sees only its own answer.
  EXPECT_EQ(b.feed({NAK}), cat(NAK_REPLY, first));
  // The host gives up on the data frame and asks something else.
  EXPECT_EQ(b.exchange(0x6C), std::vector<Bytes>{frame(0x93, {U})});
}

TEST(IcdDevice, ARequestFrameThatStallsIsDropped) {
  Bench b;
  const Bytes request = buildFrame(0x6C);
  Bytes out;
  const auto t0 = IcdDevice::Clock::now();
  b.device.receive(request.data(), 2, out, t0);
  // Two bytes of a request, then quiet for one millisecond past FRAME_STALL. The drop clears that
  // half frame so the full request below is read on its own.
  b.device.idle(t0 + IcdDevice::FRAME_STALL + std::chrono::milliseconds(1));
  EXPECT_EQ(b.request(0x6C), (cat(REQUEST_ACK, frame(0x93, {U}))));
}

TEST(IcdDeviceFaults, CorruptAnswerIsSentRightAfterTheNak) {
  Faults f;
  // Answer 2 is spoiled twice: on its first send and on its resend after the first NAK. The second
  // NAK brings it whole, and the ACK gets only its echo because no answer is left.
  f.corruptAnswer = {2, 2};
  Bench b(f);
  EXPECT_EQ(b.exchange(0x6C), std::vector<Bytes>{frame(0x93, {U})});  // answer 1
  const Bytes good = frame(0x93, {U});
  Bytes bad = good;
  bad[3 + 1] = static_cast<uint8_t>(bad[3 + 1] + 1);  // the checksum after one data byte
  EXPECT_EQ(b.request(0x6C), cat(REQUEST_ACK, bad));
  EXPECT_EQ(b.feed({NAK}), cat(NAK_REPLY, bad));
  EXPECT_EQ(b.feed({NAK}), cat(NAK_REPLY, good));
  EXPECT_EQ(b.feed({ACK}), Bytes{ACK});
}

TEST(IcdDeviceFaults, WrongEchoSendsTheAnswerAgain) {
  Faults f;
  f.wrongEcho = {1, 1};
  Bench b(f);
  const Bytes answer = frame(0x93, {U});
  EXPECT_EQ(b.request(0x6C), cat(REQUEST_ACK, answer));
  // The ACK of answer 1 is echoed as WRONG_ECHO and the answer is sent again. The ACK of that
  // resend gets a plain echo.
  EXPECT_EQ(b.feed({ACK}), cat(WRONG_ECHO, answer));
  EXPECT_EQ(b.feed({ACK}), Bytes{ACK});
}

TEST(IcdDeviceFaults, WithheldRequestIsAnsweredWhenItComesAgain) {
  Faults f;
  f.withholdAck = {2, 1};
  Bench b(f);
  EXPECT_EQ(b.exchange(0x6C).size(), 1u);
  // The second request gets neither acknowledgement nor answer. Its resend is answered, and the
  // withheld attempt is not counted.
  EXPECT_EQ(b.request(0x6C), Bytes{});
  EXPECT_EQ(b.exchange(0x6C), std::vector<Bytes>{frame(0x93, {U})});
  EXPECT_EQ(b.device.requests(), 2);
}

TEST(IcdDeviceFaults, SilenceAndHangUpAfterNRequests) {
  Faults silent;
  silent.silentAfter = 1;
  Bench quiet(silent);
  // After one answered request, further requests and even probes get no reply.
  EXPECT_EQ(quiet.exchange(0x6C).size(), 1u);
  EXPECT_EQ(quiet.request(0x6C), Bytes{});
  EXPECT_EQ(quiet.feed({PROBE}), Bytes{});

  Faults hangUp;
  // A count of 0 makes the very first probe close the line.
  hangUp.hangUpAfter = 0;
  Bench gone(hangUp);
  EXPECT_EQ(gone.feed({PROBE}), Bytes{});
  EXPECT_TRUE(gone.device.hangUpDue());
}

TEST(IcdDeviceFaults, WrongStatusRefusesEveryRequestOfTheCode) {
  Faults f;
  f.wrongStatus = 0x35;
  Bench b(f);
  // The refusal holds for every request of the code, not just once, and sends only the E status
  // frame with no data frame. Other codes are still served.
  EXPECT_EQ(b.exchange(0x35, {0x00, 0x00, 4}), std::vector<Bytes>{frame(0xCA, {E})});
  EXPECT_EQ(b.exchange(0x35, {0x00, 0x00, 4}), std::vector<Bytes>{frame(0xCA, {E})});
  EXPECT_EQ(b.exchange(0x6C), std::vector<Bytes>{frame(0x93, {U})});
}

}  // namespace
}  // namespace icdsim
