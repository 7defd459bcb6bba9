/*
 * Draws every tool bar icon in code on a transparent square pixmap instead of loading image files.
 * command_icon picks a drawing function by command id and paints it with a fresh QPainter, so
 * pens, brushes and render hints never carry over from one icon to the next. The drawing functions
 * share one palette of colours and the draw_page helper. application_icon paints a larger page
 * with a red curved arrow the same way.
 */
#include "toolbar_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include "commands.h"

namespace viewer {
namespace {

// Every drawing function uses coordinates 0 to 15 of this size.
constexpr int kButtonSize = 16;

const QColor kOutline(0, 0, 0);
const QColor kPaper(255, 255, 255);
const QColor kFolder(255, 204, 0);
const QColor kDisk(0, 0, 128);
const QColor kGrey(128, 128, 128);
const QColor kLightGrey(192, 192, 192);
const QColor kBlue(0, 0, 255);

void draw_page(QPainter& p, int x, int y, int w, int h) {
  p.setPen(kOutline);
  p.setBrush(kPaper);
  // With a one-pixel pen the outline covers w by h pixels only when w-1 and h-1 are passed.
  p.drawRect(x, y, w - 1, h - 1);
  p.setPen(kGrey);
  // Grey text lines every second row, inset two pixels: y 1 and h 11 give lines at 3, 5, 7 and 9.
  for (int line = y + 2; line < y + h - 2; line += 2) p.drawLine(x + 2, line, x + w - 3, line);
}

void draw_open(QPainter& p) {
  p.setPen(kOutline);
  p.setBrush(kFolder);
  p.drawPolygon(QPolygon({QPoint(1, 4), QPoint(5, 4), QPoint(6, 5), QPoint(12, 5), QPoint(12, 13),
                          QPoint(1, 13)}));
  p.setBrush(QColor(255, 255, 153));
  // The lighter front flap is drawn after the folder body so that it covers its lower part.
  p.drawPolygon(QPolygon({QPoint(3, 8), QPoint(15, 8), QPoint(12, 13), QPoint(1, 13)}));
  p.setPen(QPen(kBlue, 1));
  p.drawLine(10, 1, 13, 1);
  p.drawLine(13, 1, 13, 4);
  p.drawLine(12, 3, 14, 3);
}

void draw_save(QPainter& p) {
  p.setPen(kOutline);
  p.setBrush(kDisk);
  p.drawRect(1, 1, 13, 13);
  p.setBrush(kPaper);
  p.drawRect(3, 1, 9, 6);
  p.setBrush(kLightGrey);
  p.drawRect(4, 9, 7, 5);
  // The dark slot sits inside the grey shutter at the bottom of the disk.
  p.fillRect(5, 10, 2, 3, kDisk);
}

void draw_cut(QPainter& p) {
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(kOutline, 1.2));
  p.drawLine(QPointF(5, 1), QPointF(10, 10));
  p.drawLine(QPointF(11, 1), QPointF(6, 10));
  p.setPen(QPen(kDisk, 1.5));
  // No brush leaves the two scissor handles hollow.
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(QPointF(4.5, 12), 2.5, 2.5);
  p.drawEllipse(QPointF(11.5, 12), 2.5, 2.5);
}

void draw_copy(QPainter& p) {
  draw_page(p, 1, 1, 9, 11);
  // The second page is drawn last, so it overlaps the first.
  draw_page(p, 6, 4, 9, 11);
}

void draw_paste(QPainter& p) {
  p.setPen(kOutline);
  p.setBrush(QColor(153, 102, 51));
  p.drawRect(1, 2, 10, 12);
  p.setBrush(kLightGrey);
  p.drawRect(4, 1, 4, 2);
  // The page lies on the brown clipboard below its grey clip.
  draw_page(p, 6, 5, 9, 10);
}

void draw_print(QPainter& p) {
  draw_page(p, 4, 1, 8, 6);
  p.setPen(kOutline);
  p.setBrush(kLightGrey);
  p.drawRect(1, 7, 13, 5);
  // The green light is a filled rectangle with no outline.
  p.fillRect(11, 9, 2, 1, QColor(0, 160, 0));
  p.setBrush(kPaper);
  p.drawRect(3, 12, 9, 2);
}

void draw_about(QPainter& p) {
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(kOutline);
  p.setBrush(QColor(255, 255, 204));
  p.drawEllipse(QRectF(0.5, 0.5, 14, 14));
  QFont font = p.font();
  font.setPixelSize(12);
  font.setBold(true);
  p.setFont(font);
  p.setPen(kBlue);
  p.drawText(QRect(0, 0, 15, 15), Qt::AlignCenter, QStringLiteral("?"));
}

// A magnifying glass with a sign in its lens: '+', '-' or none.
void draw_lens(QPainter& p, char sign) {
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(kOutline, 1.5));
  p.setBrush(kPaper);
  p.drawEllipse(QPointF(6.5, 6.5), 4.5, 4.5);
  p.setPen(QPen(kOutline, 2.5));
  p.drawLine(QPointF(10, 10), QPointF(14.5, 14.5));
  p.setPen(QPen(kBlue, 1.5));
  // Sign 0 draws no bar, '-' only the horizontal bar, and '+' adds the vertical one.
  if (sign != 0) p.drawLine(QPointF(4, 6.5), QPointF(9, 6.5));
  if (sign == '+') p.drawLine(QPointF(6.5, 4), QPointF(6.5, 9));
}

void draw_zoom_in(QPainter& p) { draw_lens(p, '+'); }
void draw_zoom_out(QPainter& p) { draw_lens(p, '-'); }

void draw_fit_page(QPainter& p) {
  draw_page(p, 4, 2, 8, 12);
  p.setPen(kBlue);
  for (const QPoint& corner : {QPoint(1, 1), QPoint(14, 1), QPoint(1, 14), QPoint(14, 14)}) {
    // Arms point inward: the corner at x 1 extends right, the corner at x 14 extends left, each by
    // two pixels.
    const int dx = corner.x() == 1 ? 1 : -1;
    const int dy = corner.y() == 1 ? 1 : -1;
    p.drawLine(corner, corner + QPoint(2 * dx, 0));
    p.drawLine(corner, corner + QPoint(0, 2 * dy));
  }
}

void draw_fit_width(QPainter& p) {
  draw_page(p, 2, 3, 12, 12);
  p.setPen(kBlue);
  // A double-headed arrow across the top row, above the page.
  p.drawLine(0, 1, 15, 1);
  p.drawLine(0, 1, 2, 0);
  p.drawLine(0, 1, 2, 2);
  p.drawLine(15, 1, 13, 0);
  p.drawLine(15, 1, 13, 2);
}

void draw_actual_size(QPainter& p) {
  QFont font = p.font();
  font.setPixelSize(9);
  font.setBold(true);
  p.setFont(font);
  p.setPen(kOutline);
  p.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, QStringLiteral("1:1"));
}

QPixmap blank(int size) {
  QPixmap pixmap(size, size);
  // Transparent, so the tool bar's background shows around the drawing.
  pixmap.fill(Qt::transparent);
  return pixmap;
}

}  // namespace

QIcon command_icon(int command) {
  void (*draw)(QPainter&) = nullptr;
  switch (command) {
    case kCmdOpen: draw = draw_open; break;
    case kCmdSave: draw = draw_save; break;
    case kCmdCut: draw = draw_cut; break;
    case kCmdCopy: draw = draw_copy; break;
    case kCmdPaste: draw = draw_paste; break;
    case kCmdPrint: draw = draw_print; break;
    case kCmdAbout: draw = draw_about; break;
    case kCmdZoomFitPage: draw = draw_fit_page; break;
    case kCmdZoomFitWidth: draw = draw_fit_width; break;
    case kCmdZoomActualSize: draw = draw_actual_size; break;
    case kCmdZoomIn: draw = draw_zoom_in; break;
    case kCmdZoomOut: draw = draw_zoom_out; break;
    // Commands without a drawing get a null icon.
    default: return QIcon();
  }
  QPixmap pixmap = blank(kButtonSize);
  QPainter painter(&pixmap);
  draw(painter);
  // Ends painting before the pixmap is copied into the icon.
  painter.end();
  return QIcon(pixmap);
}

QIcon application_icon() {
  QPixmap pixmap = blank(32);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(kOutline);
  p.setBrush(kPaper);
  p.drawRect(QRectF(4.5, 1.5, 20, 28));
  p.setPen(QPen(kOutline, 2));
  // Lines at y 6, 10, 14, 18 and 22; those at 10 and 18 (y mod 8 equal to 2) end at x 16, the
  // others at 21.
  for (int y = 6; y <= 24; y += 4) p.drawLine(8, y, y % 8 == 2 ? 16 : 21, y);
  QPainterPath arrow;
  arrow.moveTo(27, 24);
  // arcTo first draws a straight line from the current point (27, 24) to the arc's start, then
  // sweeps 270 degrees.
  arrow.arcTo(QRectF(18, 10, 12, 14), -90, 270);
  p.setPen(QPen(QColor(200, 0, 0), 2.5));
  p.setBrush(Qt::NoBrush);
  p.drawPath(arrow);
  p.setBrush(QColor(200, 0, 0));
  p.setPen(Qt::NoPen);
  // The arrowhead is filled with no pen, so it has no black outline.
  p.drawPolygon(QPolygonF({QPointF(19, 11), QPointF(26, 7), QPointF(25, 14)}));
  p.end();
  return QIcon(pixmap);
}

}  // namespace viewer
