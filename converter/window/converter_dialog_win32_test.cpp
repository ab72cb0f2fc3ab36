// Drives the Win32 dialog (resource 102) with window messages, as the dialog
// manager would: button commands, WM_DROPFILES with a real drop handle (read
// by DragQueryFileW), Esc. The file dialog, message boxes and the shell's open
// action are replaced by recorders; a listing in a folder with Chinese
// characters is converted through wide paths.
#include <windows.h>
#include <shlobj.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "converter/window/converter_dialog_win32.h"
#include "converter/window/dialog_layout.h"

namespace {

using namespace tarnwick::window;

int failures = 0;

#define CHECK(condition)                                                              \
  do {                                                                                \
    if (!(condition)) {                                                               \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      ++failures;                                                                     \
    }                                                                                 \
  } while (0)

struct Recorder {
  std::vector<std::wstring> messages;
  std::vector<std::wstring> opened;
  std::optional<std::wstring> choice;
  int dialogs = 0;
};

const char kGood[] = "\t.include \"p.inc\"\r\n\tfunc._f\t.code\r\n000010  3001  NOP\r\n";

HWND g_dialog = nullptr;

// Runs the message loop until done() or 30 s.
template <typename Done>
bool pump_until(Done done) {
  const ULONGLONG deadline = GetTickCount64() + 30000;
  while (!done()) {
    if (GetTickCount64() > deadline) return false;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (g_dialog == nullptr || !IsWindow(g_dialog) || !IsDialogMessageW(g_dialog, &msg)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
      }
    }
    Sleep(1);
  }
  return true;
}

void click(int id) {
  SendMessageW(g_dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(g_dialog, id)));
}

// Presses convert and waits for the message box the conversion ends with.
std::wstring convert(Recorder& recorder) {
  const size_t before = recorder.messages.size();
  click(kConvertButton);
  if (!pump_until([&] { return recorder.messages.size() > before; })) return L"(no message)";
  return recorder.messages.back();
}

// Drops files on the dialog as the shell does: a DROPFILES block of wide names.
void drop(const std::vector<std::wstring>& files) {
  size_t chars = 1;
  for (const std::wstring& file : files) chars += file.size() + 1;
  const HGLOBAL memory = GlobalAlloc(GHND, sizeof(DROPFILES) + chars * sizeof(wchar_t));
  auto* header = static_cast<DROPFILES*>(GlobalLock(memory));
  header->pFiles = sizeof(DROPFILES);
  header->fWide = TRUE;
  auto* names = reinterpret_cast<wchar_t*>(reinterpret_cast<char*>(header) + sizeof(DROPFILES));
  for (const std::wstring& file : files) {
    std::memcpy(names, file.c_str(), (file.size() + 1) * sizeof(wchar_t));
    names += file.size() + 1;
  }
  GlobalUnlock(memory);
  SendMessageW(g_dialog, WM_DROPFILES, reinterpret_cast<WPARAM>(memory), 0);  // the dialog frees it
}

std::wstring field() {
  wchar_t text[4096] = {};
  GetDlgItemTextW(g_dialog, kPathField, text, 4096);
  return text;
}

void write_file(const std::wstring& path, const std::string& bytes) {
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD written = 0;
  WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
}

bool exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::wstring long_form(const std::wstring& path) {
  wchar_t buffer[4096] = {};
  const DWORD n = GetLongPathNameW(path.c_str(), buffer, 4096);
  return n > 0 && n < 4096 ? std::wstring(buffer, n) : path;
}

bool code_page_has(const std::wstring& text) {
  BOOL lossy = FALSE;
  const int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.c_str(), -1, nullptr, 0, nullptr, &lossy);
  return n > 0 && !lossy;
}

}  // namespace

int main() {
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&controls);

  wchar_t temp[MAX_PATH + 1];
  GetTempPathW(MAX_PATH + 1, temp);
  const std::wstring root = std::wstring(temp) + L"tarnwick_win32_test_" + std::to_wstring(GetCurrentProcessId());
  const std::wstring folder = root + L"\\中文目录";
  CreateDirectoryW(root.c_str(), nullptr);
  CreateDirectoryW(folder.c_str(), nullptr);
  const std::wstring listing = folder + L"\\prog.lst";
  write_file(listing, kGood);
  write_file(folder + L"\\second.lst", kGood);
  write_file(folder + L"\\third.lst", kGood);
  write_file(folder + L"\\notes.txt", kGood);
  write_file(folder + L"\\broken.lst", std::string(kGood) + "\t.code\r\n");

  Recorder recorder;
  DialogServices services;
  services.message = [&](HWND, const std::wstring& text) { recorder.messages.push_back(text); };
  services.choose_listing = [&](HWND) {
    ++recorder.dialogs;
    return recorder.choice;
  };
  services.open = [&](HWND, const std::wstring& path) { recorder.opened.push_back(path); };
  g_dialog = CreateConverterDialog(GetModuleHandleW(nullptr), services);
  if (g_dialog == nullptr) {
    std::fprintf(stderr, "cannot create the dialog (error %lu)\n", GetLastError());
    return 1;
  }
  wchar_t caption[64] = {};
  GetWindowTextW(g_dialog, caption, 64);
  CHECK(std::wstring(caption) == L"Quillmark");
  CHECK((GetWindowLongPtrW(g_dialog, GWL_EXSTYLE) & WS_EX_ACCEPTFILES) != 0);
  CHECK(SendMessageW(g_dialog, WM_GETICON, ICON_BIG, 0) != 0);
  CHECK(!IsWindowEnabled(GetDlgItem(g_dialog, kPathField)));

  // Convert before any choice.
  CHECK(convert(recorder) == L"无效文件");
  CHECK(field().empty());

  // A drop of three files takes the first; the listing in the Chinese folder converts.
  drop({listing, folder + L"\\second.lst", folder + L"\\third.lst"});
  CHECK(field() == listing);
  CHECK(convert(recorder) == L"已完成项目的纯汇编化");
  const std::wstring output = folder + L"\\prog_lst2asm.asm";
  CHECK(exists(output));
  CHECK(!exists(folder + L"\\second_lst2asm.asm"));
  click(kOpenButton);
  CHECK(recorder.opened.size() == 1 && long_form(recorder.opened.back()) == long_form(output));

  // Browse cancelled keeps both paths.
  recorder.choice.reset();
  click(kBrowseButton);
  CHECK(recorder.dialogs == 1);
  CHECK(field() == listing);
  click(kOpenButton);
  CHECK(recorder.opened.size() == 2);

  // A new choice: the open button does nothing until the next conversion.
  recorder.choice = folder + L"\\broken.lst";
  click(kBrowseButton);
  CHECK(field() == folder + L"\\broken.lst");
  click(kOpenButton);
  CHECK(recorder.opened.size() == 2);
  // The format error keeps its output, which the open button opens.
  CHECK(convert(recorder) == L"文件格式内容异常");
  click(kOpenButton);
  CHECK(recorder.opened.size() == 3 && long_form(recorder.opened.back()) == long_form(folder + L"\\broken_lst2asm.asm"));

  // A dropped text file fills the field and is refused at conversion.
  drop({folder + L"\\notes.txt"});
  CHECK(field() == folder + L"\\notes.txt");
  CHECK(convert(recorder) == L"无效文件");
  CHECK(!exists(folder + L"\\notes_lst2asm.asm"));

  // A missing listing: the I/O failure's own message.
  drop({folder + L"\\missing.lst"});
  CHECK(convert(recorder).rfind(L"cannot open the listing", 0) == 0);

  // A Chinese file name, where the system's code page has its characters.
  const std::wstring chinese = folder + L"\\程序.lst";
  if (code_page_has(chinese)) {
    write_file(chinese, kGood);
    drop({chinese});
    CHECK(convert(recorder) == L"已完成项目的纯汇编化");
    CHECK(exists(folder + L"\\程序_lst2asm.asm"));
  } else {
    std::printf("skipped: the code page %u has no Chinese characters\n", GetACP());
  }

  // A long path shows its end: the first visible character is not the first.
  drop({folder + L"\\" + std::wstring(300, L'x') + L".lst"});
  CHECK(SendDlgItemMessageW(g_dialog, kPathField, EM_GETFIRSTVISIBLELINE, 0, 0) > 0);

  // Esc (IDCANCEL) closes the dialog.
  click(IDCANCEL);
  CHECK(!IsWindow(g_dialog));

  for (const wchar_t* name : {L"prog_lst2asm.asm", L"broken_lst2asm.asm", L"程序_lst2asm.asm", L"程序.lst",
                              L"prog.lst", L"second.lst", L"third.lst", L"notes.txt", L"broken.lst"}) {
    DeleteFileW((folder + L"\\" + name).c_str());
  }
  RemoveDirectoryW(folder.c_str());
  RemoveDirectoryW(root.c_str());

  if (failures == 0) {
    std::printf("tarnwick_window_win32_test: every check passed\n");
  } else {
    std::fprintf(stderr, "tarnwick_window_win32_test: %d checks failed\n", failures);
  }
  return failures == 0 ? 0 : 1;
}
