// The frame protocol against a scripted ICD, on a pseudo-terminal and over
// TCP: exact request bytes, the acknowledgements, the NAK path and the four
// attempts.
#include "server/icdlink/frames.h"

#include <gtest/gtest.h>

#include "server/icdlink/tcp_port.h"
#include "tests/support/scripted_link.h"

namespace icdserver {
namespace {

using testing::Bytes;
using testing::recordedPauses;
using testing::ScriptedIcd;

// Each test runs once on a pseudo-terminal and once over TCP. The test uses the icd script,
// connect, capture and errors members of the ScriptedLink base.
class FramesTest : public testing::ScriptedLink, public ::testing::WithParamInterface<ScriptedIcd::Line> {
 protected:
  FramesTest() : ScriptedLink(GetParam()) {}

  // The frame is read through the global port, and only the n data bytes are copied out, leaving
  // behind the checksum, the complement and the end byte.
  int receive(Bytes* data = nullptr) {
    uint8_t buffer[FRAME_BUFFER_SIZE];
    int length = -1;
    const int code = IcdReceiveFrame(buffer, length);
    if (data != nullptr) {
      data->assign(buffer, buffer + length);
    }
    return code;
  }

};

// The name function gives each instantiation a readable suffix instead of an index.
INSTANTIATE_TEST_SUITE_P(Lines, FramesTest,
                         ::testing::Values(ScriptedIcd::Line::PseudoTerminal, ScriptedIcd::Line::Tcp),
                         [](const ::testing::TestParamInfo<ScriptedIcd::Line>& info) {
                           return info.param == ScriptedIcd::Line::Tcp ? "Tcp" : "PseudoTerminal";
                         });

// Checksum: 0x68 + 0x6C + 0x00 = 0xD4, and the complement is 0xFF - 0xD4 = 0x2B. A good exchange
// makes exactly one pause, after the lead byte.
TEST_P(FramesTest, SendsARequestWithoutDataAsSixBytes) {
  icd.expect({0x68, 0x6C, 0x00, 0xD4, 0x2B, 0x16}).send({0x06});
  connect();
  EXPECT_EQ(IcdSendFrame(0x6C, 0, nullptr), 0);
  expectScriptDone();
  EXPECT_EQ(recordedPauses(), std::vector<int>{LEAD_BYTE_PAUSE_MS});
}

// The expected frame is built independently. The low byte of ~sum equals 0xFF minus the low byte
// of sum, and 3 header bytes + 255 data bytes + 3 trailer bytes = 261.
TEST_P(FramesTest, SendsARequestWith255DataBytes) {
  Bytes data(255);
  unsigned sum = 0x68 + 0x39 + 0xFF;
  for (size_t i = 0; i < data.size(); ++i) {
    data[i] = static_cast<uint8_t>(i * 3);
    sum += data[i];
  }
  Bytes frame{0x68, 0x39, 0xFF};
  frame.insert(frame.end(), data.begin(), data.end());
  frame.push_back(static_cast<uint8_t>(sum));
  frame.push_back(static_cast<uint8_t>(~sum));
  frame.push_back(0x16);
  ASSERT_EQ(frame.size(), 261u);
  icd.expect(frame).send({0x00});
  connect();
  EXPECT_EQ(IcdSendFrame(0x39, 255, data.data()), 0);
  expectScriptDone();
}

// The acknowledgement bytes include the ACK value, the NAK value 0xF9 and 0x00, and each one still
// makes the send return 0.
TEST_P(FramesTest, TakesAnyByteAsTheAcknowledgementOfARequest) {
  const uint8_t acknowledgements[] = {0x00, 0x06, 0x15, 0xF9, 0xFF};
  for (uint8_t a : acknowledgements) {
    icd.request(0x6C, {}, a);
  }
  connect();
  for (size_t i = 0; i < std::size(acknowledgements); ++i) {
    EXPECT_EQ(IcdSendFrame(0x6C, 0, nullptr), 0);
  }
  expectScriptDone();
}

// 0x68 + 0x39 + 0x01 + 0xFF = 0x1A1, giving checksum 0xA1 and complement 0x5E. The host sends ACK
// and the ICD echoes ACK back. A clean receive makes no pause.
TEST_P(FramesTest, ReceivesAnAnswerAndAcknowledgesIt) {
  icd.send({0x68, 0x39, 0x01, 0xFF, 0xA1, 0x5E, 0x16}).expect({0x06}).send({0x06});
  icd.answer(0xC6, {});  // length 0 is this layer's to accept
  connect();
  Bytes data;
  EXPECT_EQ(receive(&data), 0x39);
  EXPECT_EQ(data, Bytes{0xFF});
  EXPECT_EQ(receive(&data), 0xC6);
  EXPECT_EQ(data, Bytes{});
  expectScriptDone();
  EXPECT_EQ(recordedPauses(), std::vector<int>{});
}

struct BadFrameCase {
  const char* name;
  Bytes frame;
};

// For the good frame, 0x68 + 0x93 + 0x01 + 0x55 = 0x151, giving checksum 0x51 and complement 0xAE.
// Each bad case is rejected once and then followed by the good frame, so each case costs one retry
// message and one NAK pause.
TEST_P(FramesTest, NaksABadAnswerAfterAPauseAndReadsItAgain) {
  // A good frame: 68 93 01 55 51 AE 16.
  const BadFrameCase cases[] = {
      {"bad checksum", {0x68, 0x93, 0x01, 0x55, 0x52, 0xAE, 0x16}},
      {"complement off by one", {0x68, 0x93, 0x01, 0x55, 0x51, 0xAF, 0x16}},
      {"end byte 0x17", {0x68, 0x93, 0x01, 0x55, 0x51, 0xAE, 0x17}},
      {"wrong lead byte", {0x69, 0x93, 0x01, 0x55, 0x51, 0xAE, 0x16}},
  };
  for (const BadFrameCase& c : cases) {
    icd.rejected(c.frame).answer(0x93, {'U'});
  }
  connect();
  for (const BadFrameCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The recorded pauses are cleared for each case, so each case is checked for exactly its own
    // single pause.
    recordedPauses().clear();
    Bytes data;
    int code = 0;
    // capture returns 0 when the process was not ended.
    EXPECT_EQ(capture([&] { code = receive(&data); }), 0);
    EXPECT_EQ(code, 0x93);
    EXPECT_EQ(data, Bytes{'U'});
    EXPECT_EQ(errors, "Receive date Error\n");
    EXPECT_EQ(recordedPauses(), std::vector<int>{NAK_PAUSE_MS});
  }
  expectScriptDone();
}

// The echo 0x15 is not ACK, so the same frame is read again immediately, without a NAK, a pause or
// an error message.
TEST_P(FramesTest, AnEchoOtherThanAckMakesItReadTheNextFrameAtOnce) {
  icd.answer(0x93, {'N'}, 0x15).answer(0x93, {'U'});
  connect();
  Bytes data;
  EXPECT_EQ(capture([&] { receive(&data); }), 0);
  EXPECT_EQ(data, Bytes{'U'});
  EXPECT_EQ(errors, "");
  EXPECT_EQ(recordedPauses(), std::vector<int>{});
  expectScriptDone();
  EXPECT_EQ(icd.received(), (Bytes{0x06, 0x06}));  // two ACKs, no NAK
}

TEST_P(FramesTest, AMissingEchoIsAccepted) {
  // The working time-out is shortened so that the unanswered echo read ends quickly.
  linkTiming.workingTimeoutMs = 400;
  icd.answer(0x93, {'U'}, std::nullopt);
  connect();
  EXPECT_EQ(receive(), 0x93);
  expectScriptDone();
}

// Each frame has a complement that is off by one, so all four attempts fail. capture then returns
// -1, and the four retry messages are followed by the final message.
TEST_P(FramesTest, FourBadAnswersEndTheProcess) {
  for (int i = 0; i < 4; ++i) {
    icd.rejected({0x68, 0x93, 0x01, 0x55, 0x51, 0xAF, 0x16});
  }
  connect();
  EXPECT_EQ(capture([&] { receive(); }), -1);
  EXPECT_EQ(errors,
            "Receive date Error\nReceive date Error\nReceive date Error\nReceive date Error\n"
            "receive date Error,Please check and try again!\n");
  expectScriptDone();
}

// The ICD never acknowledges, so the shortened time-out limits how long each of the four attempts
// waits for its byte.
TEST_P(FramesTest, FourUnacknowledgedRequestsEndTheProcess) {
  linkTiming.workingTimeoutMs = 200;
  const Bytes frame = {0x68, 0x6C, 0x00, 0xD4, 0x2B, 0x16};
  for (int i = 0; i < 4; ++i) {
    icd.expect(frame);
  }
  connect();
  EXPECT_EQ(capture([] { IcdSendFrame(0x6C, 0, nullptr); }), -1);
  EXPECT_EQ(errors,
            "send date Error\nsend date Error\nsend date Error\nsend date Error\n"
            "send date Error,Please check and try again!\n");
  expectScriptDone();
}

// Nothing is connected here, so IcdCheckLink sees a closed port. On the closed ports the first
// call throws; the exception is caught and reported only through the final frame message, without
// any per-attempt lines.
TEST_P(FramesTest, ASerialFailureEndsTheProcessWithTheFrameMessage) {
  EXPECT_EQ(capture([] { IcdCheckLink(); }), -1);
  EXPECT_EQ(errors, "Debugger No Link,Please check and try again.");
  CComPort closedSerial;
  CTcpPort closedTcp;
  for (CLinkPort* closed : {static_cast<CLinkPort*>(&closedSerial), static_cast<CLinkPort*>(&closedTcp)}) {
    EXPECT_EQ(capture([&] { sendFrameOn(*closed, 0x6C, 0, nullptr); }), -1);
    EXPECT_EQ(errors, "send date Error,Please check and try again!\n");
    uint8_t buffer[FRAME_BUFFER_SIZE];
    int length = 0;
    EXPECT_EQ(capture([&] { receiveFrameOn(*closed, buffer, length); }), -1);
    EXPECT_EQ(errors, "receive date Error,Please check and try again!\n");
  }
}

}  // namespace
}  // namespace icdserver
