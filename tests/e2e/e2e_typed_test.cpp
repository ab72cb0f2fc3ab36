// Typed values end to end: icdclient --batch prints and writes back values
// of every kind of C type on icdsim, through icdserver, with the program of
// client/testing/typed_symbols.s: scalars of each width and signedness,
// floats, enums by name, struct members at their offsets, array elements,
// pointers followed, unions, bit fields, registers; multi-byte values low
// byte first in memory.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "tests/e2e/e2e_rig.h"

namespace e2e {
namespace {

struct Case {
  const char* command;  ///< a line of the script
  const char* shown;    ///< what it shows (the line, whole)
};

// Each write is read back with print and x; $N counts the prints.
const Case kCases[] = {
    {"set var i16 = -2", "i16 set to -2"},
    {"print i16", "$1 = -2"},
    {"x/2xb &i16", "0x40 <i16>:\t0xfe\t0xff"},
    {"set var u16 = 0xbeef", "u16 set to 48879"},
    {"print/x u16", "$2 = 0xbeef"},
    {"set var l32 = 0x12345678", "l32 set to 305419896"},
    {"x/4xb &l32", "0x44 <l32>:\t0x78\t0x56\t0x34\t0x12"},
    {"print/x l32", "$3 = 0x12345678"},
    {"set var ul32 = 4294967295", "ul32 set to 4294967295"},
    {"print ul32", "$4 = 4294967295"},
    {"set var sh16 = -300", "sh16 set to -300"},
    {"print sh16", "$5 = -300"},
    {"set var ch = 'A'", "ch set to 65 'A'"},
    {"print/d sc = -128", "$6 = -128"},
    {"set var f32 = 1.5", "f32 set to 1.5"},
    {"print f32", "$7 = 1.5"},
    {"set var m = STOPPED", "m set to STOPPED"},
    {"print m", "$8 = STOPPED"},
    {"print/d m", "$9 = 7"},
    {"set var pt.x = 3", "pt.x set to 3"},
    {"set var pt.y = -4", "pt.y set to -4"},
    {"print pt", "$10 = {x = 3, y = -4}"},
    {"print &pt.y", "$11 = (int *) 0x58 <pt+2>"},
    {"set var grid[1][2] = 9", "grid[1][2] set to 9"},
    {"print &grid[1][2]", "$12 = (unsigned char *) 0x5f <grid+5>"},
    {"x/1db 0x5f", "0x5f <grid+5>:\t9"},
    {"set var p = &pt", "p set to (struct point *) 0x56 <pt>"},
    {"print p->y", "$13 = -4"},
    {"print *p", "$14 = {x = 3, y = -4}"},
    {"set var w.whole = 0x1234", "w.whole set to 4660"},
    {"print/x w.bytes", "$15 = {0x34, 0x12}"},
    {"set var fl.level = 5", "fl.level set to 5"},
    {"print fl.level", "$16 = 5"},
    {"set var sh.corners[1].y = 4", "sh.corners[1].y set to 4"},
    {"print sh.corners[1].y", "$17 = 4"},
    {"set var n2.value = 20", "n2.value set to 20"},
    {"set var n1.next = &n2", "n1.next set to (struct node *) 0x71 <n2>"},
    {"print n1.next->value", "$18 = 20"},
    {"print sizeof(sh)", "$19 = 13"},
    {"set var $r3 = 0x12", "$r3 set to 18"},
    {"print $r3", "$20 = 18"},
};

TEST(TypedValues, EachKindIsPrintedAndWrittenBackOnTheTarget) {
  Rig rig;
  rig.object = TYPED_OBJECT;
  rig.sourceDir = TYPED_SOURCE_DIR;
  ASSERT_TRUE(rig.start(kFlat)) << rig.sim.error << rig.server.error;
  std::string script = "start 5\n";
  for (const Case& c : kCases) {
    script += std::string(c.command) + "\n";
  }
  const std::string path = ::testing::TempDir() + "typed_" + std::to_string(::getpid()) + ".icd";
  std::ofstream(path) << script;
  Program client;
  ASSERT_TRUE(client.start(rig.clientArguments({"--object", TYPED_OBJECT, "--batch", "--echo", "-x", path})));
  EXPECT_EQ(client.finish(), 0) << client.out() << client.err();
  const std::string out = client.out();
  size_t at = 0;
  for (const Case& c : kCases) {
    const std::string expected = std::string("(icd) ") + c.command + "\n" + c.shown + "\n";
    const size_t found = out.find(expected, at);
    ASSERT_NE(found, std::string::npos) << "missing, after what came before:\n" << expected << "in:\n" << out;
    at = found + expected.size();
  }
  EXPECT_EQ(rig.server.finish(), 0) << rig.server.err();
}

}  // namespace
}  // namespace e2e
