// The converter dialog's controls in dialog units, as the Windows resource
// script tarnwick.rc lays them out (a test holds the two together). A dialog
// unit is a quarter of the dialog font's average character width across and an
// eighth of its height down, so the window keeps its proportions at any font
// size and DPI.
#pragma once

namespace tarnwick::window {

enum class ControlKind { default_button, button, path_field, label, progress_bar };

struct DialogControl {
  int id;  ///< -1 for the label
  ControlKind kind;
  const char* text;  ///< UTF-8
  int x, y, width, height;
};

inline constexpr const char* kDialogCaption = "Quillmark";
inline constexpr int kDialogWidth = 582;
inline constexpr int kDialogHeight = 200;
inline constexpr int kDialogFontPoints = 9;

inline constexpr int kConvertButton = 1;
inline constexpr int kExitButton = 2;
inline constexpr int kBrowseButton = 1000;
inline constexpr int kPathField = 1001;
inline constexpr int kOpenButton = 1003;
/// Not in the resource: created at run time under the buttons, shown while a
/// long conversion runs.
inline constexpr int kProgressBar = 1004;

/// In the resource's order, which is also the order of the Tab key.
inline constexpr DialogControl kDialogControls[] = {
    {kConvertButton, ControlKind::default_button, "解析汇编文件", 367, 59, 95, 60},
    {kExitButton, ControlKind::button, "退出", 125, 57, 104, 62},
    {kBrowseButton, ControlKind::button, "浏览文件", 496, 19, 41, 18},
    {kPathField, ControlKind::path_field, "", 57, 21, 424, 19},
    {-1, ControlKind::label, "文件", 17, 22, 33, 16},
    {kOpenButton, ControlKind::button, "打开asm文件", 208, 143, 164, 33},
};

inline constexpr DialogControl kProgressControl = {kProgressBar, ControlKind::progress_bar, "", 17, 183, 548, 9};

/// The font's base units: average character width and height in pixels.
struct BaseUnits {
  int width;
  int height;
};

/// Dialog units to pixels, rounded as the Windows dialog manager rounds.
constexpr int dlu_to_x(int units, BaseUnits base) { return (units * base.width + 2) / 4; }
constexpr int dlu_to_y(int units, BaseUnits base) { return (units * base.height + 4) / 8; }

/// Base units from a font's advance of the 52 letters A-Z a-z and its height.
constexpr BaseUnits base_units(int letters_advance, int height) { return {(letters_advance / 26 + 1) / 2, height}; }

inline constexpr const char* kBaseUnitLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

}  // namespace tarnwick::window
