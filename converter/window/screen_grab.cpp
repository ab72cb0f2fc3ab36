// tarnwick_screen_grab [--whole] [--wait SECONDS] PNG: saves the X screen (an
// Xvfb screen in the screenshot scripts) as PNG, cropped to what differs from
// the background colour of its top-left corner, so that the picture shows just
// the window. With --wait it first waits, at most that long, until something
// is on the screen and has stopped changing for a second.
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

QImage grab() { return QGuiApplication::primaryScreen()->grabWindow(0).toImage(); }

QRect content_of(const QImage& screen) {
  const QRgb background = screen.pixel(0, 0);
  QRect content;
  for (int y = 0; y < screen.height(); ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(screen.constScanLine(y));
    for (int x = 0; x < screen.width(); ++x) {
      if (row[x] != background) content |= QRect(x, y, 1, 1);
    }
  }
  return content;
}

}  // namespace

int main(int argc, char** argv) {
  bool whole = false;
  int wait_seconds = 0;
  const char* out = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      std::puts("Usage: tarnwick_screen_grab [--whole] [--wait SECONDS] PNG\n"
                "Saves the X screen as PNG, cropped to its content unless --whole.");
      return 0;
    }
    if (std::strcmp(argv[i], "--whole") == 0) {
      whole = true;
    } else if (std::strcmp(argv[i], "--wait") == 0 && i + 1 < argc) {
      wait_seconds = std::atoi(argv[++i]);
    } else if (out == nullptr) {
      out = argv[i];
    } else {
      out = nullptr;
      break;
    }
  }
  if (out == nullptr) {
    std::fputs("tarnwick_screen_grab: expected one PNG file's name\nTry 'tarnwick_screen_grab --help'.\n", stderr);
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "xcb");
  QGuiApplication app(argc, argv);

  QImage screen = grab();
  QElapsedTimer waited;
  waited.start();
  QElapsedTimer steady;
  steady.start();
  while (waited.elapsed() < wait_seconds * 1000LL) {
    QThread::msleep(250);
    const QImage next = grab();
    if (next != screen) {
      screen = next;
      steady.restart();
    } else if (steady.elapsed() >= 1000 && !content_of(screen).isEmpty()) {
      break;
    }
  }
  if (screen.isNull()) {
    std::fputs("tarnwick_screen_grab: cannot read the screen\n", stderr);
    return 1;
  }
  const QRect content = whole ? screen.rect() : content_of(screen);
  if (content.isEmpty()) {
    std::fputs("tarnwick_screen_grab: the screen is empty\n", stderr);
    return 1;
  }
  if (!screen.copy(content).save(QString::fromLocal8Bit(out), "PNG")) {
    std::fprintf(stderr, "tarnwick_screen_grab: cannot write %s\n", out);
    return 1;
  }
  return 0;
}
