// tarnwick-window: the converter window on Linux. The tarnwick program starts
// it when it gets no listing and a display is there; the desktop entry starts
// it with the listing the user opened, which is then chosen as if dropped.
#include <QApplication>

#include <cstdio>
#include <cstring>

#include "common/cli.h"
#include "converter/window/converter_dialog_qt.h"

namespace {

constexpr const char* kProgram = "tarnwick-window";

constexpr const char* kUsage =
    "Usage: tarnwick-window [LISTING]\n"
    "\n"
    "Opens tarnwick's converter window, with LISTING chosen when it is given.\n"
    "Qt's own options (-platform, -display, ...) are understood too.\n"
    "To convert without a window: tarnwick LISTING.lst...\n";

}  // namespace

int main(int argc, char** argv) {
  bool platform_given = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0) platform_given = true;
    if (std::strcmp(argv[i], "--help") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      m16cli::print_version(kProgram);
      return 0;
    }
  }
  // Qt ends the program with an abort when it finds no display; say it first.
  if (!platform_given && !qEnvironmentVariableIsSet("DISPLAY") && !qEnvironmentVariableIsSet("WAYLAND_DISPLAY") &&
      !qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
    std::fprintf(stderr, "%s: no display (DISPLAY and WAYLAND_DISPLAY are not set)\n", kProgram);
    return 1;
  }
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("tarnwick"));
  QApplication::setApplicationVersion(QStringLiteral(M16_VERSION));
  // Lets the desktop match the window to tarnwick.desktop and its icon.
  QGuiApplication::setDesktopFileName(QStringLiteral("tarnwick"));
  QApplication::setWindowIcon(tarnwick::window::ConverterDialog::Icon());

  // What Qt left of the arguments.
  QStringList listings;
  bool options_done = false;
  const QStringList args = QApplication::arguments();
  for (qsizetype i = 1; i < args.size(); ++i) {
    if (!options_done && args[i] == QStringLiteral("--")) {
      options_done = true;
    } else if (!options_done && args[i].startsWith(QLatin1Char('-'))) {
      return m16cli::usage_error(kProgram, "unknown option '%s'", args[i].toLocal8Bit().constData());
    } else {
      listings.append(args[i]);
    }
  }
  if (listings.size() > 1) return m16cli::usage_error(kProgram, "one listing at most");

  tarnwick::window::ConverterDialog dialog;
  if (!listings.isEmpty()) dialog.ChooseListing(listings.front());
  dialog.exec();
  return 0;
}
