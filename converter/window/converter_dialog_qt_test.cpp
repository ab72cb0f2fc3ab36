// The Qt window driven as a user would, on the offscreen platform: clicks,
// keys, drops, the file dialog and the message boxes (read and closed by the
// test, never left waiting).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <memory>
#include <optional>

#include "converter/window/converter_dialog_qt.h"
#include "converter/window/dialog_layout.h"

using tarnwick::window::ConverterDialog;
namespace layout = tarnwick::window;

namespace {

// The same minimal listing as in the command-line test.
const QByteArray kGood = "\t.include \"p.inc\"\r\n\tfunc._f\t.code\r\n000010  3001  NOP\r\n";
// The texts the dialog's message boxes must show for a done conversion, an invalid file and a
// format error.
const QString kDone = QStringLiteral("已完成项目的纯汇编化");
const QString kInvalid = QStringLiteral("无效文件");
const QString kFormatError = QStringLiteral("文件格式内容异常");

// A copy of a message box's caption, text and icon, taken before the box is closed.
struct Box {
  QString caption;
  QString text;
  QMessageBox::Icon icon;
};

}  // namespace

class ConverterDialogTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<ConverterDialog> dialog_;
  std::unique_ptr<QTemporaryDir> dir_;
  QStringList opened_;

  // Looks controls up by the object name the dialog gives them: their id as a decimal string.
  template <typename T>
  T* control(int id) const {
    return dialog_->findChild<T*>(QString::number(id));
  }
  QString pathField() const { return control<QLineEdit>(layout::kPathField)->text(); }

  // qFatal rather than QVERIFY, because QVERIFY returns void and this helper returns a value.
  QString write(const QString& name, const QByteArray& bytes) const {
    const QString path = dir_->filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) qFatal("cannot write %s", qPrintable(path));
    return path;
  }

  // The drop is sent only after the enter event; QVERIFY on the enter event checks that the dialog
  // accepted the drag.
  void drop(const QStringList& files) {
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& file : files) urls.append(QUrl::fromLocalFile(file));
    data.setUrls(urls);
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(dialog_.get(), &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent dropped(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(dialog_.get(), &dropped);
  }

  // Closed boxes can remain children until they are deleted, so only a visible one counts.
  QMessageBox* visibleBox() const {
    for (QMessageBox* box : dialog_->findChildren<QMessageBox*>()) {
      if (box->isVisible()) return box;
    }
    return nullptr;
  }

  // Waits for the dialog's message box, reads it and presses its OK button.
  std::optional<Box> takeBox() {
    // Polls every 5 ms for up to 30 s: the box appears only once the worker has finished and its
    // queued call has run, and qWait processes those events.
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 30000) {
      if (QMessageBox* box = visibleBox()) {
        Box seen{box->windowTitle(), box->text(), box->icon()};
        QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
        // The QTRY macros return on failure, so they sit in a lambda returning void inside a
        // function that returns a value.
        [this] { QTRY_VERIFY_WITH_TIMEOUT(visibleBox() == nullptr, 5000); }();
        return seen;
      }
      QTest::qWait(5);
    }
    return std::nullopt;
  }

  // Presses convert and returns the message box's text.
  QString convert() {
    QTest::mouseClick(control<QPushButton>(layout::kConvertButton), Qt::LeftButton);
    const std::optional<Box> box = takeBox();
    // Failures come back as text, so the QCOMPARE that uses them shows what was found.
    if (!box) return QStringLiteral("(no message box)");
    if (box->caption != QStringLiteral("tarnwick") || box->icon != QMessageBox::Warning) return "(not a warning box)";
    return box->text;
  }

  QFileDialog* openFileDialog() {
    QTest::mouseClick(control<QPushButton>(layout::kBrowseButton), Qt::LeftButton);
    QFileDialog* files = nullptr;
    // The same lambda pattern; the file dialog opens asynchronously, so the test waits until it is
    // visible.
    [&] { QTRY_VERIFY_WITH_TIMEOUT((files = dialog_->findChild<QFileDialog*>()) != nullptr && files->isVisible(), 10000); }();
    return files;
  }

 private slots:
  // Runs before each test: a fresh folder and a fresh dialog whose opener only records paths.
  void init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    opened_.clear();
    dialog_ = std::make_unique<ConverterDialog>();
    dialog_->SetOpener([this](const std::string& path) { opened_.append(QString::fromStdString(path)); });
    dialog_->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog_.get()));
  }

  void cleanup() {
    // The dialog goes first: its destructor joins the worker before the folder it writes in is
    // removed.
    dialog_.reset();
    dir_.reset();
  }

  void convertBeforeAnyChoiceIsAnInvalidFile() {
    QCOMPARE(convert(), kInvalid);
    QCOMPARE(pathField(), QString());
  }

  void outcomesShowTheirMessageBox_data() {
    QTest::addColumn<QByteArray>("listing");
    QTest::addColumn<QString>("message");
    QTest::newRow("done") << kGood << kDone;
    QTest::newRow("format error") << kGood + "\t.code\r\n" << kFormatError;
    // An empty listing means no file is written, so missing.lst does not exist and the I/O error's
    // text is expected as a prefix.
    QTest::newRow("I/O error") << QByteArray() << QStringLiteral("cannot open the listing \"");
  }

  void outcomesShowTheirMessageBox() {
    QFETCH(QByteArray, listing);
    QFETCH(QString, message);
    const QString path = listing.isEmpty() ? dir_->filePath("missing.lst") : write("p.lst", listing);
    drop({path});
    QVERIFY2(convert().startsWith(message), qPrintable(message));
    // The output path stays for the open button, also after a format error.
    QTest::mouseClick(control<QPushButton>(layout::kOpenButton), Qt::LeftButton);
    // Even the I/O error row gives the opener a path, missing_lst2asm.asm, derived from the
    // listing's name.
    QCOMPARE(opened_, QStringList{dir_->filePath(listing.isEmpty() ? "missing_lst2asm.asm" : "p_lst2asm.asm")});
  }

  void browseCancelledKeepsBothPaths() {
    const QString listing = write("p.lst", kGood);
    drop({listing});
    QCOMPARE(convert(), kDone);

    QFileDialog* files = openFileDialog();
    QVERIFY(files != nullptr);
    QCOMPARE(files->nameFilters(), QStringList{"LST Files (*.lst)"});
    QCOMPARE(files->defaultSuffix(), QStringLiteral("lst"));
    QCOMPARE(files->fileMode(), QFileDialog::ExistingFile);
    // Cancelling passes no choice to the model, so both the listing and the output path must
    // remain.
    files->reject();
    // The file dialog deletes itself on close, so it is either gone or hidden.
    QTRY_VERIFY(dialog_->findChild<QFileDialog*>() == nullptr || !dialog_->findChild<QFileDialog*>()->isVisible());

    QCOMPARE(pathField(), listing);
    QTest::mouseClick(control<QPushButton>(layout::kOpenButton), Qt::LeftButton);
    QCOMPARE(opened_, QStringList{dir_->filePath("p_lst2asm.asm")});
  }

  void browseChoosesAListing() {
    const QString first = write("a.lst", kGood);
    const QString second = write("b.lst", kGood);
    drop({first});
    QCOMPARE(convert(), kDone);

    QFileDialog* files = openFileDialog();
    QVERIFY(files != nullptr);
    files->selectFile(second);
    // Accepting with b.lst selected makes finished report Accepted with that file.
    static_cast<QDialog*>(files)->accept();
    // QTRY, because the finished handler may run only after further events.
    QTRY_COMPARE(pathField(), second);
    // After a new choice the open button does nothing until the next conversion.
    QTest::mouseClick(control<QPushButton>(layout::kOpenButton), Qt::LeftButton);
    QVERIFY(opened_.isEmpty());
    QCOMPARE(convert(), kDone);
    QTest::mouseClick(control<QPushButton>(layout::kOpenButton), Qt::LeftButton);
    QCOMPARE(opened_, QStringList{dir_->filePath("b_lst2asm.asm")});
  }

  void aDropOfThreeFilesTakesTheFirst() {
    const QString a = write("a.lst", kGood);
    // Of three dropped files only the first is taken, so no output exists for b.lst.
    drop({a, write("b.lst", kGood), write("c.lst", kGood)});
    QCOMPARE(pathField(), a);
    QCOMPARE(convert(), kDone);
    QVERIFY(QFile::exists(dir_->filePath("a_lst2asm.asm")));
    QVERIFY(!QFile::exists(dir_->filePath("b_lst2asm.asm")));
  }

  void aLongPathShowsItsEnd() {
    // The path, 40- and 200-character folders deep, is never created: the drop and the field
    // accept it without checking.
    const QString path = dir_->filePath(QString(40, QLatin1Char('d')) + "/" + QString(200, QLatin1Char('x')) + "/p.lst");
    drop({path});
    auto* field = control<QLineEdit>(layout::kPathField);
    QCOMPARE(field->text(), path);
    QVERIFY(!field->isEnabled());
    // Scrolled to the end once drawn: the text's end is inside the field.
    field->repaint();
    // The cursor's rectangle lies inside the contents only if Refresh's cursor move scrolled the
    // field to the end.
    QVERIFY(field->contentsRect().contains(field->inputMethodQuery(Qt::ImCursorRectangle).toRect().center()));
  }

  void aDroppedTextFileIsRefusedAtConversion() {
    drop({write("p.lst", kGood)});
    QCOMPARE(convert(), kDone);
    const QString notes = write("notes.txt", kGood);
    drop({notes});
    QCOMPARE(pathField(), notes);
    // The text file is refused at conversion, not at the drop; its path stays shown, no output is
    // written, and the open button then has nothing to open.
    QCOMPARE(convert(), kInvalid);
    QVERIFY(!QFile::exists(dir_->filePath("notes_lst2asm.asm")));
    QCOMPARE(pathField(), notes);
    QTest::mouseClick(control<QPushButton>(layout::kOpenButton), Qt::LeftButton);
    QVERIFY(opened_.isEmpty());
  }

  void enterConvertsAndEscCloses() {
    drop({write("p.lst", kGood)});
    // Return presses the default button, convert, as the dialog sets it up.
    QTest::keyClick(dialog_.get(), Qt::Key_Return);
    const std::optional<Box> box = takeBox();
    QVERIFY(box.has_value());
    QCOMPARE(box->text, kDone);
    QVERIFY(dialog_->isVisible());
    // Escape goes through reject, which closes the idle dialog with the Rejected result.
    QTest::keyClick(dialog_.get(), Qt::Key_Escape);
    QVERIFY(!dialog_->isVisible());
    QCOMPARE(dialog_->result(), int(QDialog::Rejected));
  }

  void theCloseBoxCloses() {
    QVERIFY(dialog_->close());
    QVERIFY(!dialog_->isVisible());
  }

  // A listing that arrives slowly through a pipe: the window stays
  // responsive, shows a progress bar after half a second, and a close waits
  // for the conversion, whose output is complete.
  void aLongConversionShowsProgressAndDelaysTheClose() {
    const QString path = dir_->filePath("slow.lst");
    const QByteArray name = QFile::encodeName(path);
    // A FIFO makes the conversion's open block until a writer appears, which keeps the conversion
    // running as long as the test needs.
    QCOMPARE(mkfifo(name.constData(), 0600), 0);
    // Whatever happens, the pipe ends, so that the conversion ends too.
    struct Writer {
      const QByteArray& name;
      int fd = -1;
      ~Writer() {
        if (fd == -1) fd = ::open(name.constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
      }
    } writer{name};

    drop({path});
    QTest::mouseClick(control<QPushButton>(layout::kConvertButton), Qt::LeftButton);
    auto* progress = control<QProgressBar>(layout::kProgressBar);
    // The bar is still hidden right after the click, within the 500 ms delay.
    QVERIFY(!progress->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(progress->isVisible(), 10000);
    QVERIFY(!control<QPushButton>(layout::kConvertButton)->isEnabled());
    QVERIFY(!control<QPushButton>(layout::kBrowseButton)->isEnabled());
    QVERIFY(!control<QPushButton>(layout::kOpenButton)->isEnabled());

    // Escape during the conversion only records the close; the dialog stays open.
    QTest::keyClick(dialog_.get(), Qt::Key_Escape);
    QVERIFY(dialog_->isVisible());

    // The conversion waits for the pipe's writer, and the writer opens the
    // pipe once the conversion reads it.
    QElapsedTimer waited;
    waited.start();
    // A non-blocking write-end open fails while no reader has the pipe open, so the loop retries
    // until the conversion has opened it.
    while ((writer.fd = ::open(name.constData(), O_WRONLY | O_NONBLOCK)) < 0 && waited.elapsed() < 10000) {
      QTest::qWait(5);
    }
    QVERIFY(writer.fd >= 0);
    QCOMPARE(::write(writer.fd, kGood.constData(), kGood.size()), ssize_t(kGood.size()));
    ::close(writer.fd);
    // -2 marks the end as closed, so the destructor neither reopens nor closes it.
    writer.fd = -2;
    // With a close requested, the dialog closes itself when the conversion ends, without a message
    // box.
    QTRY_VERIFY_WITH_TIMEOUT(!dialog_->isVisible(), 30000);
    QVERIFY(visibleBox() == nullptr);
    QFile output(dir_->filePath("slow_lst2asm.asm"));
    QVERIFY(output.open(QIODevice::ReadOnly));
    // The output must end with the ".end" line and the summary of _f's run with the values 0x0010
    // and 0x0002, so the whole listing was read.
    QVERIFY(output.readAll().endsWith("\t.end\r\n_f,\t\t\t\t\xB5\xD8\xD6\xB7:0x0010,\t\xB3\xA4\xB6\xC8:0x0002\r\n"));
  }

  void chineseTextsHaveGlyphsInTheDialogFont() {
    const QFontMetrics metrics(dialog_->font());
    for (const layout::DialogControl& c : layout::kDialogControls) {
      for (const char32_t ch : QString::fromUtf8(c.text).toUcs4()) {
        // Each character of each control's text must have a glyph in the dialog font; a failure
        // names the character and the family actually used.
        QVERIFY2(metrics.inFontUcs4(ch), qPrintable(QStringLiteral("%1 in %2").arg(QChar(ch)).arg(QFontInfo(dialog_->font()).family())));
      }
    }
  }

  void laidOutInDialogUnitsOfItsFont() {
    const QFontMetrics metrics(dialog_->font());
    const layout::BaseUnits base =
        layout::base_units(metrics.horizontalAdvance(QString::fromLatin1(layout::kBaseUnitLetters)), metrics.height());
    // The 582 by 200 dialog and the open button's rectangle must match the dialog-unit conversion
    // of the same font's metrics.
    QCOMPARE(dialog_->size(), QSize(layout::dlu_to_x(582, base), layout::dlu_to_y(200, base)));
    QCOMPARE(control<QPushButton>(layout::kOpenButton)->geometry(),
             QRect(layout::dlu_to_x(208, base), layout::dlu_to_y(143, base), layout::dlu_to_x(164, base),
                   layout::dlu_to_y(33, base)));
    QCOMPARE(dialog_->windowTitle(), QStringLiteral("Quillmark"));
    QVERIFY(!dialog_->windowIcon().isNull());
  }
};

int main(int argc, char** argv) {
  // The offscreen platform is the default, so the test runs without a display unless
  // QT_QPA_PLATFORM is set.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ConverterDialogTest test;
  // qExec runs each private slot as a test, with init before it and cleanup after it.
  return QTest::qExec(&test, argc, argv);
}

#include "converter_dialog_qt_test.moc"
