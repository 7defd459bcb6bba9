// CKestrinView: shows its document's image at one screen pixel per image pixel in a
// scrolling window over a grey diagonal cross-hatch, fits its child frame to the image when
// the image is replaced, and prints the image at its physical size.
#ifndef ORVANE_VIEWER_KESTRIN_VIEW_H
#define ORVANE_VIEWER_KESTRIN_VIEW_H

#include <QAbstractScrollArea>
#include <QImage>
#include <QSize>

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

  // Size of the scrolled area: the image's size, 0 by 0 while there was never an image.
  QSize total_size() const { return total_; }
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

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void showEvent(QShowEvent* event) override;

 private:
  CChildFrame* child_frame() const;
  void update_scroll_bars();
  void fit_child_frame(CChildFrame* frame);

  CKestrinDoc* doc_;
  QSize total_{0, 0};
  QImage screen_image_;
  const imaging::Image* screen_image_source_ = nullptr;
  // A fit asked for while the main frame was not yet on screen, done when the view shows.
  bool fit_pending_ = false;
};

}  // namespace viewer

#endif  // ORVANE_VIEWER_KESTRIN_VIEW_H
