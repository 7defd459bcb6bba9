#include "child_frame.h"

#include <algorithm>

#include <QCloseEvent>
#include <QLayout>

#include "kestrin_doc.h"
#include "kestrin_view.h"
#include "toolbar_icons.h"

namespace viewer {

CChildFrame::CChildFrame(CKestrinDoc* doc, QWidget* parent)
    : QMdiSubWindow(parent), doc_(doc), view_(new CKestrinView(doc)) {
  setAttribute(Qt::WA_DeleteOnClose);
  setWidget(view_);
  setWindowIcon(application_icon());
  connect(doc_, &CKestrinDoc::title_changed, this, &CChildFrame::update_title);
  update_title();
}

CChildFrame::~CChildFrame() {
  // The view outlives this part of the frame by a moment; its leaving must not call back.
  disconnect(doc_, nullptr, this, nullptr);
}

QRect CChildFrame::window_rect() const {
  return QRect(mapToGlobal(QPoint(0, 0)), size());
}

QRect CChildFrame::client_rect() const {
  // The frame's borders and caption are its contents margins; the rest is the client area.
  // Reading them from the margins keeps this right before the frame is first shown, when
  // the view has not been laid out yet.
  return contentsRect();
}

void CChildFrame::closeEvent(QCloseEvent* event) {
  if (doc_->views().size() == 1 && !doc_->save_modified()) {
    event->ignore();
    return;
  }
  QMdiSubWindow::closeEvent(event);
}

void CChildFrame::update_title() {
  const std::vector<CKestrinView*>& views = doc_->views();
  const auto it = std::find(views.begin(), views.end(), view_);
  QString title = doc_->title();
  if (views.size() > 1 && it != views.end()) {
    title += QStringLiteral(":%1").arg(int(it - views.begin()) + 1);
  }
  setWindowTitle(title);
}

}  // namespace viewer
