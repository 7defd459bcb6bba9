/*
 * Shows the document's image in a scroll area at a zoom factor over a white ground with a grey
 * cross-hatch, and prints it. on_update converts the document image into the cached screen_image_
 * when it changes, sets total_ from the zoom or a fit, and, after a replacement, rescales the
 * scroll position and resizes the child frame. apply_zoom, refit_zoom and update_scroll_bars share
 * total_ and zoom_, and paintEvent draws from screen_image_ or from the lazily built
 * reduced_image_. fit_child_frame waits through fit_pending_ for showEvent while the main frame is
 * hidden. print_page scales the image by device DPI over image resolution.
 */
#include "kestrin_view.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <QMdiArea>
#include <QPaintEvent>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QScrollBar>
#include <QStyle>
#include <QWheelEvent>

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

// Registers with the document, which the destructor later unregisters from, so the document must
// outlive the view.
CKestrinView::CKestrinView(CKestrinDoc* doc, QWidget* parent)
    : QAbstractScrollArea(parent), doc_(doc) {
  setFrameStyle(QFrame::Panel | QFrame::Sunken);
  setLineWidth(kClientEdge);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // paintEvent fills the whole clip rectangle itself, so Qt need not erase the background first.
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
  // maximumViewportSize is the viewport without scroll bars; if the image fits that, both ranges
  // come out zero and the as-needed bars hide, instead of staying because they shrink the viewport
  // themselves.
  const QSize room = maximumViewportSize();
  if (total_.width() <= room.width() && total_.height() <= room.height()) client = room;
  QScrollBar* h = horizontalScrollBar();
  QScrollBar* v = verticalScrollBar();
  h->setRange(0, std::max(0, total_.width() - client.width()));
  h->setPageStep(std::max(1, client.width()));
  // One arrow step is a hundredth of the scrolled size, at least 1: 2500 pixels wide gives 25.
  h->setSingleStep(std::max(1, total_.width() / 100));
  v->setRange(0, std::max(0, total_.height() - client.height()));
  v->setPageStep(std::max(1, client.height()));
  v->setSingleStep(std::max(1, total_.height() / 100));
}

void CKestrinView::on_update(int hint) {
  const imaging::Image* image = doc_->image();
  if (image != nullptr && image->is_valid()) {
    // Reconvert when the image was replaced, when the document holds a different image object, or
    // when nothing is cached; the reduced copy derives from the screen image, so it goes too.
    if (hint == kHintImageReplaced || screen_image_source_ != image || screen_image_.isNull()) {
      screen_image_ = to_qimage(*image, Transparency::kHonour);
      screen_image_source_ = image;
      reduced_image_ = QImage();
    }
    // Taken before total_ changes so the old position can be rescaled to the new size.
    const QSize old_total = total_;
    const QPoint old_position = scroll_position();
    if (zoom_mode_ != ZoomMode::kFixed) {
      refit_zoom();
    } else {
      total_ = zoomed_size(image_size(), zoom_);
      update_scroll_bars();
    }
    if (hint == kHintImageReplaced) {
      CChildFrame* frame = child_frame();
      // Skipped while the old size is zero, which also keeps the division below from dividing by
      // zero.
      if (old_total.width() != 0 && old_total.height() != 0) {
        const QSize client = frame != nullptr ? frame->client_rect().size() : viewport()->size();
        // Keeps the position in proportion: old width 1000 at x 400, new width 2000, gives 800;
        // the 64-bit product cannot overflow. An image narrower than the client area goes to 0.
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
    if (hint == kHintPageChanged) scroll_to(QPoint(0, 0));
  } else {
    // Without an image the caches are dropped but total_ keeps its last value.
    screen_image_ = QImage();
    screen_image_source_ = nullptr;
    reduced_image_ = QImage();
  }
  viewport()->update();
}

QSize CKestrinView::image_size() const {
  const imaging::Image* image = doc_->image();
  if (image == nullptr || !image->is_valid()) return QSize();
  return QSize(image->width(), image->height());
}

void CKestrinView::set_zoom_mode(ZoomMode mode) {
  zoom_mode_ = mode;
  // Fixed mode keeps whatever factor is current.
  if (mode == ZoomMode::kFixed) {
    emit zoom_changed();
    return;
  }
  refit_zoom();
  // A fitted page starts at its top-left corner.
  scroll_to(QPoint(0, 0));
  emit zoom_changed();
}

void CKestrinView::set_zoom(double zoom) {
  set_zoom(zoom, QPoint(viewport()->width() / 2, viewport()->height() / 2));
}

void CKestrinView::set_zoom(double zoom, QPoint anchor) {
  // Any explicit zoom leaves the fit modes.
  zoom_mode_ = ZoomMode::kFixed;
  apply_zoom(clamp_zoom(zoom), anchor);
  emit zoom_changed();
}

void CKestrinView::zoom_in() { set_zoom(zoom_in_step(zoom_)); }

void CKestrinView::zoom_out() { set_zoom(zoom_out_step(zoom_)); }

bool CKestrinView::can_zoom_in() const { return !image_size().isEmpty() && zoom_ < kMaxZoom; }

bool CKestrinView::can_zoom_out() const { return !image_size().isEmpty() && zoom_ > kMinZoom; }

void CKestrinView::refit_zoom() {
  const QSize image = image_size();
  if (image.isEmpty()) return;
  // The room without scroll bars: a fitted page needs none, so this does not change when
  // they come or go, and the fit does not chase its own scroll bars.
  const QSize room = maximumViewportSize();
  // Fit-width also receives the platform's scroll bar thickness.
  const double zoom =
      zoom_mode_ == ZoomMode::kFitPage
          ? fit_page_zoom(image, room)
          : fit_width_zoom(image, room, style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this));
  // Anchor (0, 0) keeps the image point at the viewport's top-left in place.
  apply_zoom(zoom, QPoint(0, 0));
}

void CKestrinView::apply_zoom(double zoom, QPoint anchor) {
  const QSize image = image_size();
  const double old_zoom = zoom_;
  // The image point under the anchor: scroll (100, 0), anchor (200, 150), zoom 1 gives (300, 150);
  // at zoom 2 the new scroll is (400, 150).
  const QPointF image_point = QPointF(scroll_position() + anchor) / old_zoom;
  // The reduced copy belongs to one zoom.
  if (zoom != zoom_) reduced_image_ = QImage();
  zoom_ = zoom;
  total_ = image.isEmpty() ? total_ : zoomed_size(image, zoom_);
  // Ranges must grow before scroll_to, since a scroll bar clamps its value to its present range.
  update_scroll_bars();
  const QPointF moved = image_point * zoom_ - QPointF(anchor);
  scroll_to(QPoint(int(std::lround(moved.x())), int(std::lround(moved.y()))));
  viewport()->update();
}

void CKestrinView::wheelEvent(QWheelEvent* event) {
  if (!(event->modifiers() & Qt::ControlModifier) || image_size().isEmpty()) {
    QAbstractScrollArea::wheelEvent(event);
    return;
  }
  const int delta = event->angleDelta().y();
  // Ctrl with a purely horizontal wheel motion does nothing.
  if (delta == 0) return;
  const QPoint anchor = event->position().toPoint();
  set_zoom(delta > 0 ? zoom_in_step(zoom_) : zoom_out_step(zoom_), anchor);
  event->accept();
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
  // The frame's decoration: its window size less its client size.
  const int extra_width = cw.width() - cc.width();
  const int extra_height = cw.height() - cc.height();
  // A fitted zoom takes the window it is given: the window is sized for the page's pixels.
  const QSize wanted = zoom_mode_ == ZoomMode::kFixed ? total_ : image_size();

  // Space from the child frame's corner to the main frame's far edge, less the margin.
  int available_width = mc.width() + (mw.left() - cw.left()) - kFitMargin;
  int available_height = mc.height() + (mw.top() - cw.top()) - kFitMargin;
  // The main window holds its menu, tool bar and status bar inside its client area, so keep
  // the child frame within the area the child frames live in as well.
  if (QMdiArea* area = main->mdi_area()) {
    // The MDI viewport in global coordinates; the child's client area plus the border must end
    // inside it.
    const QRect space(area->viewport()->mapToGlobal(QPoint(0, 0)), area->viewport()->size());
    available_width = std::min(available_width,
                               space.right() + 1 - cw.left() - extra_width - kFitBorder);
    available_height = std::min(available_height,
                                space.bottom() + 1 - cw.top() - extra_height - kFitBorder);
  }
  // Negative space, when the child sits beyond the edge, clamps to zero.
  const int fitted_width = std::max(0, std::min(available_width, wanted.width()));
  const int fitted_height = std::max(0, std::min(available_height, wanted.height()));
  // Client content plus decoration plus the border around the image.
  frame->resize(fitted_width + extra_width + kFitBorder, fitted_height + extra_height + kFitBorder);
}

void CKestrinView::showEvent(QShowEvent* event) {
  QAbstractScrollArea::showEvent(event);
  CChildFrame* frame = child_frame();
  // Completes a fit that fit_child_frame deferred while the main frame was hidden.
  if (fit_pending_ && frame != nullptr) {
    fit_pending_ = false;
    if (!frame->isMinimized() && !frame->isMaximized()) fit_child_frame(frame);
  }
}

void CKestrinView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  // Fit modes recompute the factor for the new size and signal only when it really changed.
  if (zoom_mode_ != ZoomMode::kFixed && !image_size().isEmpty()) {
    const double before = zoom_;
    refit_zoom();
    if (zoom_ != before) emit zoom_changed();
  } else {
    update_scroll_bars();
  }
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

  // White shows between the hatch's lines.
  painter.fillRect(clip, Qt::white);
  // The hatch's origin follows the image's origin, so the pattern does not move against the
  // image while scrolling.
  painter.setBrushOrigin((-scroll.x()) % kHatchPeriod, (-scroll.y()) % kHatchPeriod);
  // Scroll never exceeds total less client, so this covers the whole viewport at least; the image
  // is painted over it.
  const QRect hatched(0, 0, std::max(client.width(), total_.width()) - scroll.x(),
                      std::max(client.height(), total_.height()) - scroll.y());
  painter.fillRect(hatched & clip, QBrush(QColor::fromRgb(kHatchColor), Qt::DiagCrossPattern));

  if (screen_image_.isNull()) return;
  if (zoom_ > 1.0) {
    // Enlarged pixel for pixel, so that a scan's pixels show as they are; only the image
    // pixels under the clip rectangle are drawn.
    const QRect image_rect = screen_image_.rect();
    const QRect wanted = clip.translated(scroll);
    // Clip rectangle mapped to whole image pixels: zoom 2, content columns 101 to 200, gives image
    // columns 50 to 100.
    const int x0 = std::max(0, int(std::floor(wanted.left() / zoom_)));
    const int y0 = std::max(0, int(std::floor(wanted.top() / zoom_)));
    const int x1 = std::min(image_rect.width(), int(std::ceil((wanted.right() + 1) / zoom_)));
    const int y1 = std::min(image_rect.height(), int(std::ceil((wanted.bottom() + 1) / zoom_)));
    if (x1 <= x0 || y1 <= y0) return;
    const QRectF source(x0, y0, x1 - x0, y1 - y0);
    // The source pixels drawn back at their zoomed position, which may reach past the clip;
    // setClipRect trims them.
    const QRectF target(x0 * zoom_ - scroll.x(), y0 * zoom_ - scroll.y(), source.width() * zoom_,
                        source.height() * zoom_);
    painter.setClipRect(clip);
    painter.drawImage(target, screen_image_, source);
    return;
  }
  const QImage* shown = &screen_image_;
  if (total_ != screen_image_.size()) {
    // Built once per scrolled size and reused until the zoom or image changes.
    if (reduced_image_.size() != total_) reduced_image_ = reduced_for_display(screen_image_, total_);
    shown = &reduced_image_;
  }
  // The image's rectangle on the viewport, cut to the clip; shifting it by the scroll gives the
  // matching source rectangle.
  const QRect on_screen = QRect(-scroll, shown->size()) & clip;
  if (!on_screen.isEmpty()) painter.drawImage(on_screen.topLeft(), *shown, on_screen.translated(scroll));
}

QRect CKestrinView::print_page(QPainter& painter) const {
  const imaging::Image* image = doc_->image();
  if (image == nullptr || !image->is_valid()) return QRect();
  const QPaintDevice* device = painter.device();
  const uint64_t printer_x_dpi = uint64_t(std::max(1, device->logicalDpiX()));
  const uint64_t printer_y_dpi = uint64_t(std::max(1, device->logicalDpiY()));
  // Image pixels times device DPI over image DPI: 2480 pixels at 300 dpi onto 600 dpi gives 4960.
  const uint64_t width = uint64_t(image->width()) * printer_x_dpi / uint64_t(image->x_resolution());
  const uint64_t height = uint64_t(image->height()) * printer_y_dpi / uint64_t(image->y_resolution());

  // The changes below go into a copy, leaving the document's image as it is.
  imaging::Image copy;
  if (!copy.copy_from(*image)) return QRect();
  const imaging::Rgb white{255, 255, 255};
  // The transparent palette entry and transparent colour become white and alpha is dropped, so
  // those pixels print white.
  if (copy.transparent_index() >= 0) copy.set_palette_color(copy.transparent_index(), white);
  copy.set_transparent_color(white);
  copy.strip_alpha();

  const QRect target(kPrintOffset, kPrintOffset, int(std::min<uint64_t>(width, INT32_MAX / 2)),
                     int(std::min<uint64_t>(height, INT32_MAX / 2)));
  painter.save();
  // Without smoothing each image pixel scales to a solid block.
  painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  // A 1-bit page stays 1-bit on the way to the printer or PDF file.
  painter.drawImage(target, black_and_white_palette(to_qimage(copy, Transparency::kIgnore)));
  painter.restore();
  return target;
}

bool CKestrinView::print(QPrinter* printer) const {
  QPainter painter;
  // A printer that fails to start returns false; otherwise the result of ending the job.
  if (!painter.begin(printer)) return false;
  print_page(painter);
  return painter.end();
}

void CKestrinView::on_file_print() {
  CKestrinApp* app = doc_->app();
  // The dialog edits the application's shared printer; cancelling prints nothing.
  QPrintDialog dialog(app->printer(), app->main_frame());
  if (dialog.exec() != QDialog::Accepted) return;
  if (!print(app->printer())) app->show_message(QStringLiteral("The printer could not be started."));
}

void CKestrinView::on_file_print_direct() {
  CKestrinApp* app = doc_->app();
  // Prints with the shared printer's present settings, without a dialog.
  if (!print(app->printer())) app->show_message(QStringLiteral("The printer could not be started."));
}

void CKestrinView::on_file_print_preview() {
  CKestrinApp* app = doc_->app();
  QPrintPreviewDialog preview(app->printer(), app->main_frame());
  // The preview renders each page through the same print path as real printing.
  connect(&preview, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter* printer) {
    print(printer);
  });
  preview.exec();
}

}  // namespace viewer
