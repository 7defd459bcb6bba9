// CKestrinView: shows its document's image in a scrolling window over a grey diagonal
// cross-hatch, at one screen pixel per image pixel until zoomed, fits its child frame to the
// image when the image is replaced, and prints the image at its physical size.
#ifndef ORVANE_VIEWER_KESTRIN_VIEW_H
#define ORVANE_VIEWER_KESTRIN_VIEW_H

#include <QAbstractScrollArea>
#include <QImage>
#include <QSize>

#include "zoom.h"

class QPainter;
class QPrinter;

namespace imaging {
class Image;
}

namespace viewer {

class CChildFrame;
class CKestrinDoc;

class CKestrinView : public QAbstractScrollArea {
  Q_OBJECT

 public:
  // The grey of the hatch that covers what the image does not.
  static constexpr QRgb kHatchColor = 0xFFBFBFBF;
  // Printed images start this many printer pixels from the printable area's top-left.
  static constexpr int kPrintOffset = 100;

  explicit CKestrinView(CKestrinDoc* doc, QWidget* parent = nullptr);
  ~CKestrinView() override;

  CKestrinDoc* document() const { return doc_; }

  // The document's update handler. Hint 1025 (the image was replaced) re-fits: scroll sizes
  // to the image, scroll positions kept in proportion, and the child frame resized so that its
  // client area shows the image plus a 4-pixel margin, within the space the main frame
  // offers (a minimised or maximised child frame keeps its size). Any other hint only sets
  // the scroll sizes. The view repaints in every case.
  void on_update(int hint);

  // Size of the scrolled area: the image's size at the zoom, 0 by 0 while there was never an
  // image.
  QSize total_size() const { return total_; }

  // The zoom: a factor of the user's choice, or one that fits the page or its width to the
  // window and follows the window's size. Zooming keeps the image point under anchor (in
  // viewport coordinates; the viewport's centre when none is given) where it is.
  ZoomMode zoom_mode() const { return zoom_mode_; }
  double zoom() const { return zoom_; }
  void set_zoom_mode(ZoomMode mode);
  void set_zoom(double zoom);
  void set_zoom(double zoom, QPoint anchor);
  void zoom_in();
  void zoom_out();
  bool can_zoom_in() const;
  bool can_zoom_out() const;
  QPoint scroll_position() const;
  void scroll_to(QPoint position);

  // Draws the image onto a printer (or any paint device) at its physical size: image
  // pixels times the device's pixels per inch over the image's dots per inch, starting at
  // (100, 100). Transparent pixels print white and alpha is ignored. Returns the rectangle
  // covered, empty when the document has no image.
  QRect print_page(QPainter& painter) const;
  // Prints the image as one page on printer. False when the printer cannot be started.
  bool print(QPrinter* printer) const;

  // Command handlers.
  void on_file_print();
  void on_file_print_direct();
  void on_file_print_preview();

 signals:
  // The zoom changed (by a command, the wheel or a fit following the window's size).
  void zoom_changed();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void showEvent(QShowEvent* event) override;
  // Ctrl with the wheel zooms about the mouse pointer; the wheel alone scrolls.
  void wheelEvent(QWheelEvent* event) override;

 private:
  CChildFrame* child_frame() const;
  void update_scroll_bars();
  void fit_child_frame(CChildFrame* frame);
  // The image's size in pixels; empty without an image.
  QSize image_size() const;
  // Sets the zoom factor and the scrolled area's size, keeping anchor's image point in place.
  void apply_zoom(double zoom, QPoint anchor);
  // In a fit mode, the factor for the window's present size.
  void refit_zoom();

  CKestrinDoc* doc_;
  QSize total_{0, 0};
  QImage screen_image_;
  const imaging::Image* screen_image_source_ = nullptr;
  ZoomMode zoom_mode_ = ZoomMode::kFixed;
  double zoom_ = 1.0;
  // The screen image reduced for a zoom under 100 %, made when first drawn at that zoom.
  QImage reduced_image_;
  // A fit asked for while the main frame was not yet on screen, done when the view shows.
  bool fit_pending_ = false;
};

}  // namespace viewer

#endif  // ORVANE_VIEWER_KESTRIN_VIEW_H
