#include "converter/gbk.h"

#include <gtest/gtest.h>

#include "converter/listing_converter.h"

namespace tarnwick::gbk {
namespace {

TEST(Gbk, CharStartsAt) {
  struct Case {
    std::string_view text;
    size_t pos;
    bool starts;
  };
  const Case cases[] = {
      {"ab", 1, true},
      {"\xB5_0", 1, false},              // '_' is the second byte of 0xB5 0x5F
      {"\xB5\xB5_0", 2, true},           // 0xB5 0xB5 is one character
      {"\xB5\xB5\xB5_", 3, false},       // an odd run of lead bytes
      {"a\xB5\xB5\xB5\xB5_", 5, true},   // an even run after ASCII
      {"\x81 _", 1, true},               // a space is never a second byte
      {"\x81\x7F", 1, true},             // 0x7F is never a second byte
      {"\xD6.x", 1, true},               // neither is '.'
      {"\xD6", 1, true},                 // past the end
  };
  for (const Case& c : cases) {
    EXPECT_EQ(char_starts_at(c.text, c.pos), c.starts) << testing::PrintToString(std::string(c.text)) << " @" << c.pos;
  }
}

TEST(Gbk, FindSkipsMatchesOnSecondBytes) {
  struct Case {
    std::string_view text, key;
    size_t at;
  };
  constexpr size_t npos = std::string_view::npos;
  const Case cases[] = {
      {"x\xD6_0 y", "_0", npos},
      {"x\xD6_0 _0", "_0", 5},            // the second occurrence is a real one
      {"x\xD6\xD6_0", "_0", 3},
      {"\xC4" "cinit", "cinit", npos},
      {"\xC4" "ccinit", "cinit", 2},
      {"\xB1" "func.a", "func.", npos},
      {"abc.code", ".code", 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(find(c.text, c.key), c.at) << testing::PrintToString(std::string(c.text));
  }
}

TEST(Gbk, RemoveAllIsOnePassAndGbkAware) {
  EXPECT_EQ(remove_all("func.func.x", "func."), "x");
  EXPECT_EQ(remove_all("fufunc.nc.", "func."), "func.") << "what a removal joins is not searched again";
  EXPECT_EQ(remove_all("\xB1" "func.a func.", "func."), "\xB1" "func.a ");
  EXPECT_EQ(remove_chars("a\r\nb\tc\r", "\r\n"), "ab\tc");
}

TEST(Gbk, Trim) {
  EXPECT_EQ(left_trim(" \t\r\n\v\fx y \n"), "x y \n");
  EXPECT_EQ(trim(" \t\r\n\v\fx y \n"), "x y");
  EXPECT_EQ(trim(" \n"), "");
}

TEST(Gbk, OwnTextsAndTheirUtf8Forms) {
  EXPECT_EQ(text::address, "\xB5\xD8\xD6\xB7");
  EXPECT_EQ(text::length, "\xB3\xA4\xB6\xC8");
  EXPECT_EQ(to_utf8(text::done), "已完成项目的纯汇编化");
  EXPECT_EQ(to_utf8(text::invalid_file), "无效文件");
  EXPECT_EQ(to_utf8(text::format_error), "文件格式内容异常");
  EXPECT_EQ(to_utf8(std::string(text::address) + ":0x" + std::string(text::length)), "地址:0x长度");
  EXPECT_EQ(to_utf8("\xA1\xA3"), "。");
  EXPECT_EQ(to_utf8("a\x81\x40z\xFE"), "a\xEF\xBF\xBDz\xEF\xBF\xBD") << "unknown and cut characters";
}

}  // namespace
}  // namespace tarnwick::gbk
