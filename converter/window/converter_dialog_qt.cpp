/*
 * Builds the converter window from the static control table, sizes every control in dialog units
 * of its own font, and forwards clicks, drops and browsing to ConverterModel, which holds the
 * listing path and the busy state; Refresh copies that state back into the path field and the
 * buttons. ConvertListing starts the conversion on worker_, which reports progress through a
 * ProgressRelay that queues ShowProgress onto the GUI thread, and ends by queueing ConversionDone,
 * which joins the thread and lets the model decide between closing and a message. The progress bar
 * stays hidden for the first 500 ms. Message boxes and the file dialog open with open() and delete
 * themselves when closed.
 */
#include "converter/window/converter_dialog_qt.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QSvgRenderer>
#include <QUrl>

#include "converter/opener.h"
#include "converter/window/dialog_layout.h"
#include "converter/window/path_codec.h"

namespace tarnwick::window {

namespace {

// fromStdString reads the bytes as UTF-8.
QString qs(const std::string& text) { return QString::fromStdString(text); }

// Local files among the dropped URLs, in their order.
std::vector<std::string> dropped_files(const QMimeData* data) {
  std::vector<std::string> files;
  // Null data or data without URLs gives an empty list, which makes the drag handlers refuse it;
  // URLs that are not local files are skipped.
  if (data == nullptr || !data->hasUrls()) return files;
  for (const QUrl& url : data->urls()) {
    if (url.isLocalFile()) files.push_back(url.toLocalFile().toStdString());
  }
  return files;
}

// Nothing is opened when core_path gives no value for the path.
void open_in_background(const std::string& path) {
  // The desktop's opener may take its time; the window does not wait for it
  // and, like the shell's open action, reports nothing when it fails.
  const std::optional<std::string> core = core_path(path);
  if (!core) return;
  // The path is copied into the thread, which therefore needs nothing from the caller; detaching
  // means the dialog never waits for it.
  std::thread([target = *core] {
    std::string error;
    open_with_desktop(target, &error);
  }).detach();
}

}  // namespace

// Installed families keep the order of wanted and become a fallback list. When none is installed
// the application font's family stays; the size is kDialogFontPoints either way.
QFont ConverterDialog::DialogFont() {
  // The dialog's own face first, then the CJK fonts Debian ships; the first
  // one the machine has draws every text of the dialog.
  const QStringList wanted = {"SimSun", "WenQuanYi Micro Hei", "Noto Sans CJK SC", "Droid Sans Fallback"};
  const QStringList installed = QFontDatabase::families();
  QStringList families;
  for (const QString& family : wanted) {
    if (installed.contains(family, Qt::CaseInsensitive)) families.append(family);
  }
  QFont font = QApplication::font();
  if (!families.isEmpty()) font.setFamilies(families);
  font.setPointSize(kDialogFontPoints);
  return font;
}

// Renders the SVG into a transparent square pixmap at each size; painter.end() releases the pixmap
// before it is added to the icon.
QIcon ConverterDialog::Icon() {
  QSvgRenderer svg(QStringLiteral(":/tarnwick/tarnwick.svg"));
  QIcon icon;
  for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    svg.render(&painter);
    painter.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

// opener_ starts as open_in_background; SetOpener can replace it, as the tests do to record paths.
ConverterDialog::ConverterDialog(QWidget* parent) : QDialog(parent), opener_(open_in_background) {
  setWindowTitle(QString::fromUtf8(kDialogCaption));
  setWindowIcon(Icon());
  setFont(DialogFont());
  setAcceptDrops(true);

  // Each table entry becomes a widget named after its id as a decimal string, which is how LayOut
  // and the tests find it again with findChild.
  for (const DialogControl& control : kDialogControls) {
    QWidget* widget = nullptr;
    switch (control.kind) {
      case ControlKind::default_button:
      case ControlKind::button: {
        auto* button = new QPushButton(QString::fromUtf8(control.text), this);
        // Enter presses the default button wherever the focus is; Space
        // presses the focused one.
        button->setAutoDefault(false);
        button->setDefault(control.kind == ControlKind::default_button);
        widget = button;
        break;
      }
      // The field is disabled, so a path comes only from a drop, the file dialog or ChooseListing.
      case ControlKind::path_field:
        path_ = new QLineEdit(this);
        path_->setEnabled(false);
        widget = path_;
        break;
      case ControlKind::label:
        widget = new QLabel(QString::fromUtf8(control.text), this);
        break;
      case ControlKind::progress_bar:
        break;
    }
    widget->setObjectName(QString::number(control.id));
    // Only these four buttons are kept, for the connections below.
    switch (control.id) {
      case kConvertButton:
        convert_ = static_cast<QPushButton*>(widget);
        break;
      case kExitButton:
        exit_ = static_cast<QPushButton*>(widget);
        break;
      case kBrowseButton:
        browse_ = static_cast<QPushButton*>(widget);
        break;
      case kOpenButton:
        open_ = static_cast<QPushButton*>(widget);
        break;
      default:
        break;
    }
  }
  // The bar is made apart from the table, placed from kProgressControl, and hidden until
  // ShowProgress shows it.
  progress_ = new QProgressBar(this);
  progress_->setObjectName(QString::number(kProgressBar));
  progress_->setTextVisible(false);
  progress_->hide();

  connect(convert_, &QPushButton::clicked, this, &ConverterDialog::ConvertListing);
  connect(exit_, &QPushButton::clicked, this, &ConverterDialog::reject);
  connect(browse_, &QPushButton::clicked, this, &ConverterDialog::BrowseListing);
  connect(open_, &QPushButton::clicked, this, &ConverterDialog::OpenOutput);

  // One shot after 500 ms: the timeout runs ShowProgress, and while the timer is active
  // ShowProgress sets the bar without showing it.
  progress_delay_.setSingleShot(true);
  progress_delay_.setInterval(500);
  connect(&progress_delay_, &QTimer::timeout, this, &ConverterDialog::ShowProgress);

  // Laid out after setFont, so the metrics are those of the dialog font.
  LayOut();
  convert_->setFocus();
}

ConverterDialog::~ConverterDialog() {
  // Waits for a running conversion; destroying a std::thread that is still joinable would call
  // std::terminate.
  if (worker_.joinable()) worker_.join();
}

void ConverterDialog::LayOut() {
  const QFontMetrics metrics(font());
  // Base units come from the width of kBaseUnitLetters and the line height, so every rectangle
  // scales with the font.
  const BaseUnits base = base_units(metrics.horizontalAdvance(QString::fromLatin1(kBaseUnitLetters)), metrics.height());
  auto place = [base](QWidget* widget, const DialogControl& c) {
    widget->setGeometry(dlu_to_x(c.x, base), dlu_to_y(c.y, base), dlu_to_x(c.width, base), dlu_to_y(c.height, base));
  };
  for (const DialogControl& control : kDialogControls) {
    // Only direct children are searched, so a child inside another widget cannot match an id.
    place(findChild<QWidget*>(QString::number(control.id), Qt::FindDirectChildrenOnly), control);
  }
  place(progress_, kProgressControl);
  setFixedSize(dlu_to_x(kDialogWidth, base), dlu_to_y(kDialogHeight, base));
}

void ConverterDialog::changeEvent(QEvent* event) {
  // The progress_ test skips the font change that setFont raises in the constructor, before the
  // bar and the other widgets LayOut places exist.
  if (event->type() == QEvent::FontChange && progress_ != nullptr) LayOut();
  QDialog::changeEvent(event);
}

void ConverterDialog::Refresh() {
  path_->setText(qs(model_.listing_path()));
  // A long path shows its end, the file's name.
  path_->setCursorPosition(path_->text().size());
  // Exit stays enabled during a conversion, so a close can still be asked for.
  const bool idle = !model_.busy();
  convert_->setEnabled(idle);
  browse_->setEnabled(idle);
  open_->setEnabled(idle);
}

void ConverterDialog::ChooseListing(const QString& path) {
  // A single path goes through the model exactly as a one-file drop would.
  model_.files_dropped({path.toStdString()});
  Refresh();
}

void ConverterDialog::ShowMessage(const std::string& text) {
  // open() returns at once; WA_DeleteOnClose frees the box when the user closes it.
  auto* box = new QMessageBox(QMessageBox::Warning, QString::fromUtf8(kMessageCaption), qs(text), QMessageBox::Ok, this);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->open();
}

void ConverterDialog::ConvertListing() {
  // Without a job, for example before any listing is chosen, the model's message, if any, is shown
  // and nothing runs.
  ConverterModel::Start start = model_.start_conversion();
  if (!start.job) {
    if (!start.message.empty()) ShowMessage(start.message);
    return;
  }
  // Refresh runs after the model turns busy, which disables convert, browse and open for the run.
  Refresh();
  // The core reports progress from its reading thread; the relay wakes this
  // thread, which reads the latest share.
  relay_ = std::make_shared<ProgressRelay>([this] {
    QMetaObject::invokeMethod(this, [this] { ShowProgress(); }, Qt::QueuedConnection);
  });
  // The range 0..1000 matches the per-mille values the relay delivers.
  progress_->setRange(0, 1000);
  progress_->setValue(0);
  progress_delay_.start();
  // The thread copies the job and holds its own reference to the relay, so the relay outlives
  // every report the thread makes.
  worker_ = std::thread([this, job = *start.job, relay = relay_] {
    ConversionResult result = run_conversion(job, [&relay](int permille) { relay->report(permille); });
    // The result is copied into the queued call, so ConversionDone runs on the GUI thread with its
    // own copy.
    QMetaObject::invokeMethod(this, [this, result] { ConversionDone(result); }, Qt::QueuedConnection);
  });
}

void ConverterDialog::ShowProgress() {
  // A queued call that arrives after ConversionDone finds relay_ reset or the model idle and does
  // nothing.
  if (!model_.busy() || relay_ == nullptr) return;
  // take() gives the latest share; a negative value means the total size is unknown.
  const int permille = relay_->take();
  if (permille < 0) {
    progress_->setRange(0, 0);  // the size is unknown: a busy bar
  } else {
    progress_->setRange(0, 1000);
    progress_->setValue(permille);
  }
  // Before the delay ends the bar is only updated; afterwards, including the timer's own call, it
  // is shown.
  if (!progress_delay_.isActive()) progress_->show();
}

void ConverterDialog::ConversionDone(const ConversionResult& result) {
  // The join returns quickly because queueing this call is the worker's last step.
  worker_.join();
  relay_.reset();
  progress_delay_.stop();
  progress_->hide();
  const ConverterModel::Finish finish = model_.finish_conversion(result);
  Refresh();
  if (finish.close) {
    // QDialog::reject is called directly, bypassing the override, which would consult the model
    // again.
    QDialog::reject();
    return;
  }
  ShowMessage(finish.message);
}

void ConverterDialog::BrowseListing() {
  if (model_.busy()) return;
  QString folder;
  // The file dialog starts in the current listing's folder; with no listing the folder stays
  // empty.
  if (!model_.listing_path().empty()) folder = QFileInfo(qs(model_.listing_path())).absolutePath();
  auto* dialog = new QFileDialog(this, QString(), folder, QStringLiteral("LST Files (*.lst)"));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  dialog->setFileMode(QFileDialog::ExistingFile);
  dialog->setDefaultSuffix(QStringLiteral("lst"));
  // finished fires for both accept and cancel; a cancel passes no value to browse_finished, and
  // the test shows the path is kept.
  connect(dialog, &QFileDialog::finished, this, [this, dialog](int result) {
    std::optional<std::string> chosen;
    const QStringList files = dialog->selectedFiles();
    if (result == QDialog::Accepted && !files.isEmpty()) {
      chosen = QFileInfo(files.front()).absoluteFilePath().toStdString();
    }
    model_.browse_finished(chosen);
    Refresh();
  });
  dialog->open();
}

void ConverterDialog::OpenOutput() {
  // No target exists before a conversion, after a new choice, or after a refused file, and then
  // the button does nothing.
  if (const std::optional<std::string> target = model_.open_target()) opener_(*target);
}

void ConverterDialog::reject() {
  // A running conversion finishes first; the dialog then closes at once.
  if (model_.close_requested()) QDialog::reject();
}

void ConverterDialog::dragEnterEvent(QDragEnterEvent* event) {
  // A drag is accepted only while idle and only if it carries a local file; otherwise no drop
  // follows.
  if (!model_.busy() && !dropped_files(event->mimeData()).empty()) event->acceptProposedAction();
}

void ConverterDialog::dropEvent(QDropEvent* event) {
  const std::vector<std::string> files = dropped_files(event->mimeData());
  // Both conditions are checked again, since the state may have changed after the drag entered.
  if (files.empty() || model_.busy()) return;
  model_.files_dropped(files);
  Refresh();
  event->acceptProposedAction();
}

}  // namespace tarnwick::window
