// "More Windows...": a list of every open window, for when the Window menu's list of nine
// is not enough. The chosen window is activated by the caller.
#ifndef ORVANE_VIEWER_WINDOW_LIST_DIALOG_H
#define ORVANE_VIEWER_WINDOW_LIST_DIALOG_H

#include <QDialog>
#include <QStringList>

class QListWidget;

namespace viewer {

class WindowListDialog : public QDialog {
  Q_OBJECT

 public:
  // titles in the order of the Window menu; current is selected at first.
  WindowListDialog(const QStringList& titles, int current, QWidget* parent = nullptr);

  // The row chosen; -1 when none is.
  int chosen() const;
  QListWidget* list() const { return list_; }

 private:
  QListWidget* list_;
};

}  // namespace viewer

#endif  // ORVANE_VIEWER_WINDOW_LIST_DIALOG_H
