// The converter window on Qt Widgets: the dialog's controls laid out in dialog
// units, wired to ConverterModel. The conversion runs on a thread of its own;
// its message box and every other dialog open without a nested event loop.
#pragma once

#include <QDialog>
#include <QIcon>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "converter/window/converter_model.h"

class QLineEdit;
class QProgressBar;
class QPushButton;

namespace tarnwick::window {

class ConverterDialog : public QDialog {
  Q_OBJECT

 public:
  explicit ConverterDialog(QWidget* parent = nullptr);
  ~ConverterDialog() override;

  /// Takes path as the listing, as a drop of it would.
  void ChooseListing(const QString& path);

  /// What the open button does with the output file; by default the desktop's
  /// opener runs on a thread of its own and its failures are not reported.
  void SetOpener(std::function<void(const std::string& path)> opener) { opener_ = std::move(opener); }

  /// The dialog font: 9 points of the first CJK font the machine has.
  static QFont DialogFont();

  /// tarnwick's icon, drawn from its SVG at the usual sizes.
  static QIcon Icon();

 public slots:
  void ConvertListing();
  void BrowseListing();
  void OpenOutput();
  void reject() override;

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void LayOut();
  void Refresh();
  void ShowMessage(const std::string& text);
  void ConversionDone(const ConversionResult& result);
  void ShowProgress();

  ConverterModel model_;
  std::function<void(const std::string&)> opener_;
  QPushButton* convert_ = nullptr;
  QPushButton* exit_ = nullptr;
  QPushButton* browse_ = nullptr;
  QPushButton* open_ = nullptr;
  QLineEdit* path_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QTimer progress_delay_;
  std::shared_ptr<ProgressRelay> relay_;
  std::thread worker_;
};

}  // namespace tarnwick::window
