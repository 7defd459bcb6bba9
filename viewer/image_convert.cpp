/*
 * Converts the imaging kit's image into a QImage by copying its rows according to bit depth. It
 * attaches a colour table built from the kit's palette, and carries over the resolution and, when
 * honoured, the alpha channel. black_and_white_palette recasts a white-black 1-bit QImage as
 * black-white with its bits inverted, so that it paints the same.
 */
#include "image_convert.h"

#include <algorithm>
#include <cstring>

namespace viewer {
namespace {

// Builds one opaque entry per palette colour. With kHonour, the transparent index keeps its RGB
// but gets alpha 0 when it lies inside the palette; a negative index, or one past the end such as
// 5 for a 2-colour palette, changes nothing.
QList<QRgb> color_table(const imaging::Image& image, Transparency transparency) {
  QList<QRgb> table;
  const std::vector<imaging::Rgb>& palette = image.palette();
  table.reserve(qsizetype(palette.size()));
  for (const imaging::Rgb& c : palette) table.append(qRgb(c.red, c.green, c.blue));
  const int transparent = image.transparent_index();
  if (transparency == Transparency::kHonour && transparent >= 0 && transparent < table.size()) {
    table[transparent] &= 0x00FFFFFFu;
  }
  return table;
}

}  // namespace

QImage black_and_white_palette(const QImage& image) {
  if (image.depth() != 1 || image.colorCount() != 2) return image;
  const QRgb black = qRgb(0, 0, 0);
  const QRgb white = qRgb(255, 255, 255);
  // Only the exact order white then black is recast; a palette already black-white, or any other
  // pair, comes back unchanged.
  if (image.color(0) != white || image.color(1) != black) return image;
  QImage out = image.convertToFormat(QImage::Format_Mono);
  // Inverting the bits and then swapping the table leaves each pixel's colour as it was: a former
  // 0 (white) becomes 1, which now maps to white.
  out.invertPixels();
  out.setColorTable({black, white});
  return out;
}

QImage to_qimage(const imaging::Image& image, Transparency transparency) {
  if (!image.is_valid()) return QImage();
  const int width = image.width();
  const int height = image.height();
  QImage out;
  switch (image.bits_per_pixel()) {
    case 1: {
      out = QImage(width, height, QImage::Format_Mono);
      if (out.isNull()) return out;
      // Either row may carry padding; copying the smaller of the two widths keeps each copy inside
      // both rows.
      const size_t bytes = std::min<size_t>(size_t(out.bytesPerLine()), size_t(image.row_stride()));
      for (int y = 0; y < height; ++y) std::memcpy(out.scanLine(y), image.row(y), bytes);
      out.setColorTable(color_table(image, transparency));
      break;
    }
    case 4: {
      out = QImage(width, height, QImage::Format_Indexed8);
      if (out.isNull()) return out;
      for (int y = 0; y < height; ++y) {
        const uint8_t* in = image.row(y);
        uchar* line = out.scanLine(y);
        // Two pixels per byte, high nibble first: x = 4 and x = 5 both read in[2], the first its
        // top four bits, the second its bottom four.
        for (int x = 0; x < width; ++x) line[x] = (x & 1) ? (in[x / 2] & 0x0F) : (in[x / 2] >> 4);
      }
      out.setColorTable(color_table(image, transparency));
      break;
    }
    case 8: {
      out = QImage(width, height, QImage::Format_Indexed8);
      if (out.isNull()) return out;
      for (int y = 0; y < height; ++y) std::memcpy(out.scanLine(y), image.row(y), size_t(width));
      QList<QRgb> table = color_table(image, transparency);
      // Indices beyond a short palette read as black rather than as garbage.
      while (table.size() < 256) table.append(qRgb(0, 0, 0));
      out.setColorTable(table);
      break;
    }
    case 24: {
      out = QImage(width, height, QImage::Format_BGR888);
      if (out.isNull()) return out;
      for (int y = 0; y < height; ++y) std::memcpy(out.scanLine(y), image.row(y), size_t(width) * 3);
      break;
    }
    default:
      return QImage();
  }
  // Resolution goes from dots per inch to dots per metre: 300 dpi / 0.0254 = 11811.02, rounded to
  // 11811.
  out.setDotsPerMeterX(qRound(image.x_resolution() / 0.0254));
  out.setDotsPerMeterY(qRound(image.y_resolution() / 0.0254));

  if (transparency == Transparency::kHonour && image.has_alpha() &&
      image.alpha().size() >= size_t(width) * size_t(height)) {
    out = out.convertToFormat(QImage::Format_ARGB32);
    const uint8_t* alpha = image.alpha().data();
    for (int y = 0; y < height; ++y) {
      QRgb* line = reinterpret_cast<QRgb*>(out.scanLine(y));
      const uint8_t* a = alpha + size_t(y) * size_t(width);
      for (int x = 0; x < width; ++x) {
        // A pixel already transparent through the palette stays so.
        line[x] = qRgba(qRed(line[x]), qGreen(line[x]), qBlue(line[x]), std::min(qAlpha(line[x]), int(a[x])));
      }
    }
  }
  return out;
}

}  // namespace viewer
