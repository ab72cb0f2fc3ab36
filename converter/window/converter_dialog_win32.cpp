/*
 * Runs the converter window as a Win32 dialog, either modal from RunConverterApp or modeless from
 * CreateConverterDialog, with the ConverterDialog object passed as the creation parameter and kept
 * in DWLP_USER. Button commands, drops and close requests go to ConverterModel, which decides
 * paths, busy state and messages, and Refresh then copies that state into the path field and
 * buttons. A conversion runs on worker_, which reports permille progress through a ProgressRelay
 * that posts kProgressMessage. It ends by posting kConversionDoneMessage, so that the join, the
 * model update and the message box happen on the dialog's thread. The progress bar is shown only
 * after a 500 ms timer has fired.
 */
#include "converter/window/converter_dialog_win32.h"

#include <commctrl.h>
#include <commdlg.h>
#include <objbase.h>
#include <shellapi.h>

#include <memory>
#include <thread>
#include <vector>

#include "converter/window/converter_model.h"
#include "converter/window/dialog_layout.h"
#include "converter/window/path_codec.h"

namespace tarnwick::window {

namespace {

// Template id used by both the modal and the modeless form of the dialog.
constexpr int kDialogResource = 102;
constexpr int kIconResource = 128;
// ConvertListing arms this timer, and both the WM_TIMER case and ConversionDone kill it.
constexpr UINT_PTR kProgressTimer = 1;

// Loads the application icon at the system size named by the two metric ids, for example SM_CXICON
// and SM_CYICON for the big icon; the WM_DESTROY case destroys the handle.
HICON load_icon(HINSTANCE instance, int width_metric, int height_metric) {
  return static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(kIconResource), IMAGE_ICON,
                                       GetSystemMetrics(width_metric), GetSystemMetrics(height_metric), 0));
}

// There is one object per window: the modal one lives on RunConverterApp's stack, and the modeless
// one lives on the heap and deletes itself.
class ConverterDialog {
 public:
  ConverterDialog(DialogServices services, bool modal) : services_(std::move(services)), modal_(modal) {}
  ~ConverterDialog() {
    if (worker_.joinable()) worker_.join();
  }

  // Messages that arrive before WM_INITDIALOG find no pointer in DWLP_USER and get default
  // handling.
  static INT_PTR CALLBACK Proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_INITDIALOG) {
      // lparam is the pointer given to CreateDialogParamW or DialogBoxParamW.
      auto* dialog = reinterpret_cast<ConverterDialog*>(lparam);
      SetWindowLongPtrW(hwnd, DWLP_USER, lparam);
      dialog->hwnd_ = hwnd;
      dialog->OnInitDialog();
      return TRUE;  // the dialog manager gives the first control the focus
    }
    auto* dialog = reinterpret_cast<ConverterDialog*>(GetWindowLongPtrW(hwnd, DWLP_USER));
    if (dialog == nullptr) return FALSE;
    const INT_PTR handled = dialog->Handle(message, wparam);
    // WM_NCDESTROY is the window's last message, so the modeless object can be freed once it has
    // handled it; the modal object belongs to its caller.
    if (message == WM_NCDESTROY && !dialog->modal_) delete dialog;
    return handled;
  }

 private:
  // Returns TRUE for a consumed message and FALSE to leave it to the dialog manager's default
  // handling.
  INT_PTR Handle(UINT message, WPARAM wparam) {
    switch (message) {
      case WM_COMMAND:
        switch (LOWORD(wparam)) {
          case IDOK:  // button 1 and Enter
            ConvertListing();
            return TRUE;
          case IDCANCEL:  // button 2, Esc
            Close();
            return TRUE;
          case kBrowseButton:
            BrowseListing();
            return TRUE;
          case kOpenButton:
            OpenOutput();
            return TRUE;
          default:
            return FALSE;
        }
      case WM_CLOSE:
        Close();
        return TRUE;
      case WM_DROPFILES:
        FilesDropped(reinterpret_cast<HDROP>(wparam));
        return TRUE;
      case WM_TIMER:
        if (wparam != kProgressTimer) return FALSE;
        // The timer fires once; after it, the bar follows the relay's wake-ups.
        KillTimer(hwnd_, kProgressTimer);
        progress_due_ = true;
        ShowProgress();
        return TRUE;
      // The relay posts this from the worker thread.
      case kProgressMessage:
        ShowProgress();
        return TRUE;
      case kConversionDoneMessage:
        ConversionDone();
        return TRUE;
      case WM_PAINT:
        return PaintMinimised();
      case WM_QUERYDRAGICON:
        return reinterpret_cast<INT_PTR>(big_icon_);
      case WM_DESTROY:
        // The join waits for a running worker before the icons are destroyed; returning FALSE
        // keeps the default destruction going.
        if (worker_.joinable()) worker_.join();
        if (big_icon_ != nullptr) DestroyIcon(big_icon_);
        if (small_icon_ != nullptr) DestroyIcon(small_icon_);
        big_icon_ = small_icon_ = nullptr;
        return FALSE;
      default:
        return FALSE;
    }
  }

  HINSTANCE Instance() const { return reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(hwnd_, GWLP_HINSTANCE)); }

  void OnInitDialog() {
    big_icon_ = load_icon(Instance(), SM_CXICON, SM_CYICON);
    small_icon_ = load_icon(Instance(), SM_CXSMICON, SM_CYSMICON);
    SendMessageW(hwnd_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big_icon_));
    SendMessageW(hwnd_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small_icon_));

    // The progress bar is no control of the resource: it comes and goes
    // under the buttons while a long conversion runs.
    const DialogControl& bar = kProgressControl;
    // These are dialog units from the layout, which MapDialogRect turns into pixels for the
    // dialog's font.
    RECT rect = {bar.x, bar.y, bar.x + bar.width, bar.y + bar.height};
    MapDialogRect(hwnd_, &rect);
    // The bar is created without WS_VISIBLE; ShowProgress shows it and ConversionDone hides it.
    progress_ = CreateWindowExW(0, PROGRESS_CLASSW, L"", WS_CHILD, rect.left, rect.top, rect.right - rect.left,
                                rect.bottom - rect.top, hwnd_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kProgressBar)),
                                Instance(), nullptr);
    // With a range of 0 to 1000, the relay's permille values go straight to PBM_SETPOS.
    SendMessageW(progress_, PBM_SETRANGE32, 0, 1000);

    CentreOnWorkArea();
    Refresh();
  }

  // Centres the window on the work area of its monitor, or of the primary one, keeping its size: a
  // 400-pixel window on a work area from 0 to 1920 goes to x = (1920 - 400) / 2 = 760. If
  // GetMonitorInfoW fails, the window stays where it is.
  void CentreOnWorkArea() {
    RECT window;
    GetWindowRect(hwnd_, &window);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    if (!GetMonitorInfoW(MonitorFromWindow(hwnd_, MONITOR_DEFAULTTOPRIMARY), &monitor)) return;
    const RECT& area = monitor.rcWork;
    const int width = window.right - window.left;
    const int height = window.bottom - window.top;
    SetWindowPos(hwnd_, nullptr, area.left + (area.right - area.left - width) / 2,
                 area.top + (area.bottom - area.top - height) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }

  void Refresh() {
    const std::wstring text = utf8_to_wide(model_.listing_path());
    SetDlgItemTextW(hwnd_, kPathField, text.c_str());
    // A long path shows its end, the file's name.
    SendDlgItemMessageW(hwnd_, kPathField, EM_SETSEL, text.size(), text.size());
    SendDlgItemMessageW(hwnd_, kPathField, EM_SCROLLCARET, 0, 0);
    // Convert, browse and open are disabled while a conversion runs.
    const BOOL idle = model_.busy() ? FALSE : TRUE;
    for (const int id : {kConvertButton, kBrowseButton, kOpenButton}) EnableWindow(GetDlgItem(hwnd_, id), idle);
  }

  void ConvertListing() {
    // While busy the model gives no job and an empty message; for a path that is no listing it
    // gives no job and a message.
    ConverterModel::Start start = model_.start_conversion();
    if (!start.job) {
      if (!start.message.empty()) services_.message(hwnd_, utf8_to_wide(start.message));
      return;
    }
    Refresh();
    // The core reports progress from its reading thread; the relay posts a
    // wake-up to this thread, which reads the latest share.
    relay_ = std::make_shared<ProgressRelay>([hwnd = hwnd_] { PostMessageW(hwnd, kProgressMessage, 0, 0); });
    // Each run hides progress again until its own timer fires.
    progress_due_ = false;
    SendMessageW(progress_, PBM_SETPOS, 0, 0);
    SetTimer(hwnd_, kProgressTimer, 500, nullptr);
    // The worker copies the job and shares the relay, so relay_.reset() in ConversionDone cannot
    // free the relay under it. ConversionDone reads result_ only after the join.
    worker_ = std::thread([this, job = *start.job, relay = relay_] {
      result_ = run_conversion(job, [&relay](int permille) { relay->report(permille); });
      PostMessageW(hwnd_, kConversionDoneMessage, 0, 0);
    });
  }

  void ShowProgress() {
    // Before the timer fires, a wake-up returns here without take(), so the relay's pending flag
    // stays set and the relay posts nothing more until the first take().
    if (!model_.busy() || relay_ == nullptr || !progress_due_) return;
    const int permille = relay_->take();
    const LONG_PTR style = GetWindowLongPtrW(progress_, GWL_STYLE);
    if (permille < 0) {
      // The size is unknown: a busy bar.
      SetWindowLongPtrW(progress_, GWL_STYLE, style | PBS_MARQUEE);
      // The marquee moves every 30 ms.
      SendMessageW(progress_, PBM_SETMARQUEE, TRUE, 30);
    } else {
      // The marquee is stopped before its style is removed, so that the bar shows positions again.
      SendMessageW(progress_, PBM_SETMARQUEE, FALSE, 0);
      SetWindowLongPtrW(progress_, GWL_STYLE, style & ~static_cast<LONG_PTR>(PBS_MARQUEE));
      SendMessageW(progress_, PBM_SETPOS, static_cast<WPARAM>(permille), 0);
    }
    ShowWindow(progress_, SW_SHOWNA);
  }

  void ConversionDone() {
    // A repeated done message finds no joinable thread and does nothing.
    if (!worker_.joinable()) return;
    worker_.join();
    relay_.reset();
    KillTimer(hwnd_, kProgressTimer);
    ShowWindow(progress_, SW_HIDE);
    // finish.close is true when a close was asked for during the run.
    const ConverterModel::Finish finish = model_.finish_conversion(result_);
    Refresh();
    if (finish.close) {
      Close();
      return;
    }
    const HWND focus = GetFocus();
    // The focused control may have been disabled during the run. In that case, or when nothing has
    // the focus, the focus moves to the convert button; TRUE marks wparam as a handle.
    if (focus == nullptr || !IsWindowEnabled(focus)) {
      SendMessageW(hwnd_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(hwnd_, kConvertButton)), TRUE);
    }
    services_.message(hwnd_, utf8_to_wide(finish.message));
  }

  void BrowseListing() {
    // Returning early also keeps the file dialog from showing during a run.
    if (model_.busy()) return;
    const std::optional<std::wstring> chosen = services_.choose_listing(hwnd_);
    // A cancelled dialog gives nullopt, which the model ignores, so the listing and output paths
    // stay.
    model_.browse_finished(chosen ? std::optional<std::string>(wide_to_utf8(*chosen)) : std::nullopt);
    Refresh();
  }

  // Only the first dropped file is taken: a drop of three listings selects the first.
  void FilesDropped(HDROP drop) {
    std::vector<std::string> files;
    // Index 0xFFFFFFFF asks for the number of files.
    const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    if (count > 0) {
      // The length leaves out the terminator, hence the +1 below.
      const UINT length = DragQueryFileW(drop, 0, nullptr, 0);
      std::vector<wchar_t> name(length + 1, L'\0');
      const UINT got = DragQueryFileW(drop, 0, name.data(), length + 1);
      files.push_back(wide_to_utf8(std::wstring_view(name.data(), got)));
    }
    // DragFinish frees the drop handle, so it comes after the last DragQueryFileW.
    DragFinish(drop);
    model_.files_dropped(files);
    Refresh();
  }

  void OpenOutput() {
    if (const std::optional<std::string> target = model_.open_target()) services_.open(hwnd_, utf8_to_wide(*target));
  }

  // Reached from IDCANCEL (Esc) and from WM_CLOSE.
  void Close() {
    // A running conversion finishes first; the dialog then closes at once.
    if (!model_.close_requested()) return;
    // A modal dialog ends through EndDialog and a modeless one through DestroyWindow.
    if (modal_) {
      EndDialog(hwnd_, 0);
    } else {
      DestroyWindow(hwnd_);
    }
  }

  // When the dialog is minimised, draws the big icon centred in the client area: with a client 36
  // pixels wide and a 32-pixel icon, left = (36 - 32 + 1) / 2 = 2.
  INT_PTR PaintMinimised() {
    if (!IsIconic(hwnd_)) return FALSE;
    PAINTSTRUCT paint;
    const HDC dc = BeginPaint(hwnd_, &paint);
    SendMessageW(hwnd_, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
    RECT client;
    GetClientRect(hwnd_, &client);
    const int left = (client.right - client.left - GetSystemMetrics(SM_CXICON) + 1) / 2;
    const int top = (client.bottom - client.top - GetSystemMetrics(SM_CYICON) + 1) / 2;
    DrawIcon(dc, left, top, big_icon_);
    EndPaint(hwnd_, &paint);
    return TRUE;
  }

  HWND hwnd_ = nullptr;
  DialogServices services_;
  bool modal_;
  ConverterModel model_;
  HICON big_icon_ = nullptr;
  HICON small_icon_ = nullptr;
  HWND progress_ = nullptr;
  // Becomes true when the current run's timer fires.
  bool progress_due_ = false;
  std::shared_ptr<ProgressRelay> relay_;
  std::thread worker_;
  // The worker writes it, and the dialog thread reads it only after the join.
  ConversionResult result_;
};

}  // namespace

DialogServices system_services() {
  DialogServices services;
  services.message = [](HWND owner, const std::wstring& text) {
    MessageBoxW(owner, text.c_str(), L"tarnwick", MB_OK | MB_ICONWARNING);
  };
  services.choose_listing = [](HWND owner) -> std::optional<std::wstring> {
    // Room for long paths; the initial name doubles as the filter.
    std::vector<wchar_t> file(32768, L'\0');
    static constexpr wchar_t kInitialName[] = L"*.lst";
    // The copy includes the terminator.
    std::copy(std::begin(kInitialName), std::end(kInitialName), file.begin());
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = owner;
    dialog.lpstrFilter = L"LST Files (*.lst)\0*.lst\0";
    dialog.lpstrFile = file.data();
    dialog.nMaxFile = static_cast<DWORD>(file.size());
    dialog.lpstrDefExt = L"lst";
    dialog.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_EXPLORER | OFN_ENABLESIZING;
    // Cancel or failure gives nullopt.
    if (!GetOpenFileNameW(&dialog)) return std::nullopt;
    return std::wstring(file.data());
  };
  services.open = [](HWND owner, const std::wstring& path) {
    // No verb: the default action of the file's type.
    ShellExecuteW(owner, nullptr, path.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  };
  return services;
}

HWND CreateConverterDialog(HINSTANCE instance, const DialogServices& services) {
  // The object lives on the heap. It is deleted here if creation fails, and otherwise in Proc on
  // WM_NCDESTROY.
  auto* dialog = new ConverterDialog(services, false);
  const HWND hwnd = CreateDialogParamW(instance, MAKEINTRESOURCEW(kDialogResource), nullptr, ConverterDialog::Proc,
                                       reinterpret_cast<LPARAM>(dialog));
  if (hwnd == nullptr) delete dialog;
  return hwnd;
}

int RunConverterApp(HINSTANCE instance) {
  // The file dialog and the shell's handlers use COM on this thread.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  INITCOMMONCONTROLSEX controls{};
  controls.dwSize = sizeof controls;
  // The progress class is needed for the bar created in OnInitDialog.
  controls.dwICC = ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS;
  InitCommonControlsEx(&controls);
  ConverterDialog dialog(system_services(), true);
  const INT_PTR ended = DialogBoxParamW(instance, MAKEINTRESOURCEW(kDialogResource), nullptr, ConverterDialog::Proc,
                                        reinterpret_cast<LPARAM>(&dialog));
  if (SUCCEEDED(com)) CoUninitialize();
  // DialogBoxParamW returns -1 when the dialog cannot be created; otherwise it returns the value 0
  // passed to EndDialog.
  return ended == -1 ? -1 : 0;
}

}  // namespace tarnwick::window
