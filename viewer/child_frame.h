// CChildFrame: the sub-window that holds one view of a document, with a caption and the
// view's sunken client edge.
#ifndef ORVANE_VIEWER_CHILD_FRAME_H
#define ORVANE_VIEWER_CHILD_FRAME_H

#include <QMdiSubWindow>

namespace viewer {

class CKestrinDoc;
class CKestrinView;

class CChildFrame : public QMdiSubWindow {
  Q_OBJECT

 public:
  // Creates the frame and its view of doc; the frame owns the view. Not yet shown.
  explicit CChildFrame(CKestrinDoc* doc, QWidget* parent = nullptr);
  ~CChildFrame() override;

  CKestrinView* view() const { return view_; }
  CKestrinDoc* document() const { return doc_; }

  // The frame's outer rectangle in screen coordinates, caption and borders included.
  QRect window_rect() const;
  // The client area: where the view lies, in the frame's own coordinates.
  QRect client_rect() const;

  // Caption: the document's title, with ":n" when the document has several windows.
  void update_title();

 protected:
  // The document's last window asks before an image never saved is lost.
  void closeEvent(QCloseEvent* event) override;

 private:
  CKestrinDoc* doc_;
  CKestrinView* view_;
};

}  // namespace viewer

#endif  // ORVANE_VIEWER_CHILD_FRAME_H
