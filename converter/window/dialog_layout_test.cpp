// The dialog's controls as the Qt window lays them out (dialog_layout.h) are
// those of the Windows resource script, and dialog units scale as the Windows
// dialog manager scales them.
#include "converter/window/dialog_layout.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <string>

namespace {

using namespace tarnwick::window;

std::string read_rc() {
  std::ifstream in(TARNWICK_RC, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(DialogLayout, MatchesTheResourceScript) {
  const std::string rc = read_rc();
  ASSERT_FALSE(rc.empty()) << TARNWICK_RC;
  EXPECT_NE(rc.find("102 DIALOGEX 0, 0, " + std::to_string(kDialogWidth) + ", " + std::to_string(kDialogHeight)),
            std::string::npos);
  EXPECT_NE(rc.find(std::string("CAPTION \"") + kDialogCaption + "\""), std::string::npos);
  EXPECT_NE(rc.find("FONT " + std::to_string(kDialogFontPoints) + ", \"宋体\""), std::string::npos);

  // One control per line: kind, text (for all but the edit box), id, x, y, width, height.
  const std::regex line(R"re(^\s*(DEFPUSHBUTTON|PUSHBUTTON|EDITTEXT|LTEXT)\s+(?:"([^"]*)",\s*)?(-?\d+),\s*(\d+),\s*(\d+),\s*(\d+),\s*(\d+))re",
                        std::regex::multiline);
  std::vector<DialogControl> found;
  std::vector<std::string> texts;
  for (auto it = std::sregex_iterator(rc.begin(), rc.end(), line); it != std::sregex_iterator(); ++it) {
    const std::smatch& m = *it;
    const std::string kind = m[1];
    const ControlKind k = kind == "DEFPUSHBUTTON" ? ControlKind::default_button
                          : kind == "PUSHBUTTON" ? ControlKind::button
                          : kind == "EDITTEXT"   ? ControlKind::path_field
                                                 : ControlKind::label;
    found.push_back({std::stoi(m[3]), k, nullptr, std::stoi(m[4]), std::stoi(m[5]), std::stoi(m[6]), std::stoi(m[7])});
    texts.push_back(m[2]);
  }
  ASSERT_EQ(found.size(), std::size(kDialogControls));
  for (size_t i = 0; i < found.size(); ++i) {
    const DialogControl& want = kDialogControls[i];
    SCOPED_TRACE(want.id);
    EXPECT_EQ(found[i].id, want.id);
    EXPECT_EQ(found[i].kind, want.kind);
    EXPECT_EQ(texts[i], want.text);
    EXPECT_EQ(found[i].x, want.x);
    EXPECT_EQ(found[i].y, want.y);
    EXPECT_EQ(found[i].width, want.width);
    EXPECT_EQ(found[i].height, want.height);
  }
}

TEST(DialogLayout, DialogUnitsFollowTheFont) {
  // A font 7 pixels wide on average and 16 high: the classic 8-point system font.
  const BaseUnits base = base_units(7 * 52, 16);
  EXPECT_EQ(base.width, 7);
  EXPECT_EQ(dlu_to_x(kDialogWidth, base), 1019);  // 582 * 7 / 4 = 1018.5
  EXPECT_EQ(dlu_to_y(kDialogHeight, base), 400);
  EXPECT_EQ(dlu_to_x(1, base), 2);
  // Twice the font, twice the window.
  const BaseUnits doubled = base_units(14 * 52, 32);
  EXPECT_EQ(dlu_to_x(kDialogWidth, doubled), 2037);
  EXPECT_EQ(dlu_to_y(kDialogHeight, doubled), 800);
}

}  // namespace
