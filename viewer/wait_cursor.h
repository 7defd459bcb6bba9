// The wait cursor for the lifetime of the object.
#ifndef ORVANE_VIEWER_WAIT_CURSOR_H
#define ORVANE_VIEWER_WAIT_CURSOR_H

#include <QApplication>
#include <QCursor>

namespace viewer {

class WaitCursor {
 public:
  WaitCursor() { QApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }
  ~WaitCursor() { QApplication::restoreOverrideCursor(); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

}  // namespace viewer

#endif  // ORVANE_VIEWER_WAIT_CURSOR_H
