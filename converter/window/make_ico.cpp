// tarnwick_make_ico SVG ICO: draws the SVG at the sizes Windows asks an icon
// for and writes them as one .ico file: 32-bit bitmaps with alpha up to 64
// pixels, a PNG image at 256. scripts/make-tarnwick-ico runs it.
#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Writes in little-endian order, as the ICO and bitmap headers require.
void put16(QByteArray& out, uint16_t v) {
  out.append(static_cast<char>(v & 0xFF));
  out.append(static_cast<char>(v >> 8));
}

void put32(QByteArray& out, uint32_t v) {
  put16(out, static_cast<uint16_t>(v & 0xFFFF));
  put16(out, static_cast<uint16_t>(v >> 16));
}

QImage draw(QSvgRenderer& svg, int size) {
  // The SVG is painted into a premultiplied image and then converted to plain ARGB32, so the
  // colour bytes written later are not premultiplied by alpha.
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  svg.render(&painter);
  painter.end();
  return image.convertToFormat(QImage::Format_ARGB32);
}

// A device-independent bitmap as icons hold it: the header with twice the
// height, the colour rows bottom-up (BGRA), then the 1-bit transparency mask.
QByteArray bitmap_entry(const QImage& image) {
  const int size = image.width();
  // Each mask row is padded to a multiple of 4 bytes: a size of 16 needs (16+31)/32*4 = 4 bytes,
  // and a size of 48 needs 8.
  const int mask_row = ((size + 31) / 32) * 4;
  QByteArray out;
  // These are the 40-byte header's fields. The height is doubled because the colour rows and the
  // mask rows follow each other. Then come 1 plane, 32 bits and no compression, then the data
  // size: for 16 pixels, 1024 + 64 = 1088. The four zero fields are the resolutions and the colour
  // counts.
  put32(out, 40);
  put32(out, static_cast<uint32_t>(size));
  put32(out, static_cast<uint32_t>(size * 2));
  put16(out, 1);
  put16(out, 32);
  put32(out, 0);
  put32(out, static_cast<uint32_t>(size * size * 4 + mask_row * size));
  for (int i = 0; i < 4; ++i) put32(out, 0);
  for (int y = size - 1; y >= 0; --y) {
    const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < size; ++x) {
      out.append(static_cast<char>(qBlue(row[x])));
      out.append(static_cast<char>(qGreen(row[x])));
      out.append(static_cast<char>(qRed(row[x])));
      out.append(static_cast<char>(qAlpha(row[x])));
    }
  }
  for (int y = size - 1; y >= 0; --y) {
    const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    QByteArray bits(mask_row, '\0');
    for (int x = 0; x < size; ++x) {
      // A mask bit is set only where a pixel is fully transparent, with the leftmost pixel in the
      // byte's top bit.
      if (qAlpha(row[x]) == 0) bits[x / 8] = static_cast<char>(bits[x / 8] | (0x80 >> (x % 8)));
    }
    out.append(bits);
  }
  return out;
}

QByteArray png_entry(const QImage& image) {
  QByteArray out;
  QBuffer buffer(&out);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::puts("Usage: tarnwick_make_ico SVG ICO\nDraws SVG at 16 to 256 pixels into the Windows icon ICO.");
    return 0;
  }
  if (argc != 3) {
    std::fputs("tarnwick_make_ico: expected SVG and ICO\nTry 'tarnwick_make_ico --help'.\n", stderr);
    return 2;
  }
  // Set before QGuiApplication is built, because the platform is chosen at that point; with
  // offscreen, no display is needed.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  QSvgRenderer svg(QString::fromLocal8Bit(argv[1]));
  if (!svg.isValid()) {
    std::fprintf(stderr, "tarnwick_make_ico: cannot read %s\n", argv[1]);
    return 1;
  }
  // Only 256 is above 64, so the last image is the only PNG and all the others are bitmaps.
  const int sizes[] = {16, 20, 24, 32, 40, 48, 64, 256};
  std::vector<QByteArray> images;
  for (const int size : sizes) {
    const QImage image = draw(svg, size);
    images.push_back(size > 64 ? png_entry(image) : bitmap_entry(image));
  }
  QByteArray ico;
  // The directory header: reserved 0, type 1 for an icon, then the number of images.
  put16(ico, 0);
  put16(ico, 1);
  put16(ico, static_cast<uint16_t>(images.size()));
  // Image data starts after the 6-byte header and one 16-byte entry per image: 8 images give 6 +
  // 128 = 134.
  uint32_t offset = static_cast<uint32_t>(6 + 16 * images.size());
  for (size_t i = 0; i < images.size(); ++i) {
    const int size = sizes[i];
    // A width or height byte of 0 stands for 256, which a byte cannot hold.
    ico.append(static_cast<char>(size >= 256 ? 0 : size));
    ico.append(static_cast<char>(size >= 256 ? 0 : size));
    ico.append('\0');
    ico.append('\0');
    put16(ico, 1);
    put16(ico, 32);
    put32(ico, static_cast<uint32_t>(images[i].size()));
    put32(ico, offset);
    offset += static_cast<uint32_t>(images[i].size());
  }
  // The images are appended in the same order as their entries, so each offset computed above
  // points at its own image.
  for (const QByteArray& image : images) ico.append(image);
  QFile out(QString::fromLocal8Bit(argv[2]));
  // A short write counts as a failure, the same as a failed open.
  if (!out.open(QIODevice::WriteOnly) || out.write(ico) != ico.size()) {
    std::fprintf(stderr, "tarnwick_make_ico: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
