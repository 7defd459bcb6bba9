#include "kestrin_view.h"

#include <algorithm>
#include <cstdint>

#include <QMdiArea>
#include <QPaintEvent>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QScrollBar>

#include "child_frame.h"
#include "commands.h"
#include "image.h"
#include "image_convert.h"
#include "kestrin_app.h"
#include "kestrin_doc.h"
#include "main_frame.h"

namespace viewer {
namespace {

// The hatch pattern repeats every 8 pixels.
constexpr int kHatchPeriod = 8;
// Room the fit leaves between the child frame and the main frame's edge.
constexpr int kFitMargin = 12;
// Room around the image inside the fitted child frame.
constexpr int kFitBorder = 4;
// The view's sunken edge, on every side.
constexpr int kClientEdge = 2;

}  // namespace

CKestrinView::CKestrinView(CKestrinDoc* doc, QWidget* parent)
    : QAbstractScrollArea(parent), doc_(doc) {
  setFrameStyle(QFrame::Panel | QFrame::Sunken);
  setLineWidth(kClientEdge);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  doc_->add_view(this);
}

CKestrinView::~CKestrinView() { doc_->remove_view(this); }

CChildFrame* CKestrinView::child_frame() const {
  return qobject_cast<CChildFrame*>(parentWidget());
}

QPoint CKestrinView::scroll_position() const {
  return QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
}

void CKestrinView::scroll_to(QPoint position) {
  horizontalScrollBar()->setValue(position.x());
  verticalScrollBar()->setValue(position.y());
}

void CKestrinView::update_scroll_bars() {
  // Scroll bars only when the image does not fit the window without them.
  QSize client = viewport()->size();
  const QSize room = maximumViewportSize();
  if (total_.width() <= room.width() && total_.height() <= room.height()) client = room;
  QScrollBar* h = horizontalScrollBar();
  QScrollBar* v = verticalScrollBar();
  h->setRange(0, std::max(0, total_.width() - client.width()));
  h->setPageStep(std::max(1, client.width()));
  h->setSingleStep(std::max(1, total_.width() / 100));
  v->setRange(0, std::max(0, total_.height() - client.height()));
  v->setPageStep(std::max(1, client.height()));
  v->setSingleStep(std::max(1, total_.height() / 100));
}

void CKestrinView::on_update(int hint) {
  const imaging::Image* image = doc_->image();
  if (image != nullptr && image->is_valid()) {
    if (hint == kHintImageReplaced || screen_image_source_ != image || screen_image_.isNull()) {
      screen_image_ = to_qimage(*image, Transparency::kHonour);
      screen_image_source_ = image;
    }
    const QSize old_total = total_;
    const QPoint old_position = scroll_position();
    total_ = QSize(image->width(), image->height());
    update_scroll_bars();
    if (hint == kHintImageReplaced) {
      CChildFrame* frame = child_frame();
      if (old_total.width() != 0 && old_total.height() != 0) {
        const QSize client = frame != nullptr ? frame->client_rect().size() : viewport()->size();
        const int x = total_.width() > client.width()
                          ? int(int64_t(total_.width()) * old_position.x() / old_total.width())
                          : 0;
        const int y = total_.height() > client.height()
                          ? int(int64_t(total_.height()) * old_position.y() / old_total.height())
                          : 0;
        scroll_to(QPoint(x, y));
      }
      if (frame != nullptr && !frame->isMinimized() && !frame->isMaximized()) {
        fit_child_frame(frame);
      }
    }
  } else {
    screen_image_ = QImage();
    screen_image_source_ = nullptr;
  }
  viewport()->update();
}

void CKestrinView::fit_child_frame(CChildFrame* frame) {
  CMainFrame* main = doc_->app()->main_frame();
  if (main == nullptr) return;
  if (!main->isVisible()) {
    // Before the main frame is first shown its parts have no geometry yet.
    fit_pending_ = true;
    return;
  }
  const QRect mc = main->rect();
  const QRect mw = main->frameGeometry();
  const QRect cw = frame->window_rect();
  const QRect cc = frame->client_rect();
  const int extra_width = cw.width() - cc.width();
  const int extra_height = cw.height() - cc.height();

  int available_width = mc.width() + (mw.left() - cw.left()) - kFitMargin;
  int available_height = mc.height() + (mw.top() - cw.top()) - kFitMargin;
  // The main window holds its menu, tool bar and status bar inside its client area, so keep
  // the child frame within the area the child frames live in as well.
  if (QMdiArea* area = main->mdi_area()) {
    const QRect space(area->viewport()->mapToGlobal(QPoint(0, 0)), area->viewport()->size());
    available_width = std::min(available_width,
                               space.right() + 1 - cw.left() - extra_width - kFitBorder);
    available_height = std::min(available_height,
                                space.bottom() + 1 - cw.top() - extra_height - kFitBorder);
  }
  const int fitted_width = std::max(0, std::min(available_width, total_.width()));
  const int fitted_height = std::max(0, std::min(available_height, total_.height()));
  frame->resize(fitted_width + extra_width + kFitBorder, fitted_height + extra_height + kFitBorder);
}

void CKestrinView::showEvent(QShowEvent* event) {
  QAbstractScrollArea::showEvent(event);
  CChildFrame* frame = child_frame();
  if (fit_pending_ && frame != nullptr) {
    fit_pending_ = false;
    if (!frame->isMinimized() && !frame->isMaximized()) fit_child_frame(frame);
  }
}

void CKestrinView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  update_scroll_bars();
}

void CKestrinView::scrollContentsBy(int dx, int dy) {
  // The hatch is fixed to the image, so what is on screen moves with it.
  viewport()->scroll(dx, dy);
}

void CKestrinView::paintEvent(QPaintEvent* event) {
  QPainter painter(viewport());
  const QRect clip = event->rect();
  const QPoint scroll = scroll_position();
  const QSize client = viewport()->size();

  painter.fillRect(clip, Qt::white);
  // The hatch's origin follows the image's origin, so the pattern does not move against the
  // image while scrolling.
  painter.setBrushOrigin((-scroll.x()) % kHatchPeriod, (-scroll.y()) % kHatchPeriod);
  const QRect hatched(0, 0, std::max(client.width(), total_.width()) - scroll.x(),
                      std::max(client.height(), total_.height()) - scroll.y());
  painter.fillRect(hatched & clip, QBrush(QColor::fromRgb(kHatchColor), Qt::DiagCrossPattern));

  if (!screen_image_.isNull()) {
    const QRect on_screen = QRect(-scroll, screen_image_.size()) & clip;
    if (!on_screen.isEmpty()) {
      painter.drawImage(on_screen.topLeft(), screen_image_, on_screen.translated(scroll));
    }
  }
}

QRect CKestrinView::print_page(QPainter& painter) const {
  const imaging::Image* image = doc_->image();
  if (image == nullptr || !image->is_valid()) return QRect();
  const QPaintDevice* device = painter.device();
  const uint64_t printer_x_dpi = uint64_t(std::max(1, device->logicalDpiX()));
  const uint64_t printer_y_dpi = uint64_t(std::max(1, device->logicalDpiY()));
  const uint64_t width = uint64_t(image->width()) * printer_x_dpi / uint64_t(image->x_resolution());
  const uint64_t height = uint64_t(image->height()) * printer_y_dpi / uint64_t(image->y_resolution());

  imaging::Image copy;
  if (!copy.copy_from(*image)) return QRect();
  const imaging::Rgb white{255, 255, 255};
  if (copy.transparent_index() >= 0) copy.set_palette_color(copy.transparent_index(), white);
  copy.set_transparent_color(white);
  copy.strip_alpha();

  const QRect target(kPrintOffset, kPrintOffset, int(std::min<uint64_t>(width, INT32_MAX / 2)),
                     int(std::min<uint64_t>(height, INT32_MAX / 2)));
  painter.save();
  painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  painter.drawImage(target, to_qimage(copy, Transparency::kIgnore));
  painter.restore();
  return target;
}

bool CKestrinView::print(QPrinter* printer) const {
  QPainter painter;
  if (!painter.begin(printer)) return false;
  print_page(painter);
  return painter.end();
}

void CKestrinView::on_file_print() {
  CKestrinApp* app = doc_->app();
  QPrintDialog dialog(app->printer(), app->main_frame());
  if (dialog.exec() != QDialog::Accepted) return;
  if (!print(app->printer())) app->show_message(QStringLiteral("The printer could not be started."));
}

void CKestrinView::on_file_print_direct() {
  CKestrinApp* app = doc_->app();
  if (!print(app->printer())) app->show_message(QStringLiteral("The printer could not be started."));
}

void CKestrinView::on_file_print_preview() {
  CKestrinApp* app = doc_->app();
  QPrintPreviewDialog preview(app->printer(), app->main_frame());
  connect(&preview, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter* printer) {
    print(printer);
  });
  preview.exec();
}

}  // namespace viewer
