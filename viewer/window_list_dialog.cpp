/*
 * Shows every window title in a list with OK and Cancel. The caller runs the dialog and reads
 * chosen afterwards to learn which row to activate.
 */
#include "window_list_dialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

namespace viewer {

WindowListDialog::WindowListDialog(const QStringList& titles, int current, QWidget* parent)
    : QDialog(parent), list_(new QListWidget(this)) {
  setWindowTitle(QStringLiteral("Select Window"));
  setObjectName(QStringLiteral("window_list_dialog"));
  auto* layout = new QVBoxLayout(this);
  auto* label = new QLabel(QStringLiteral("&Select Window:"), this);
  label->setBuddy(list_);
  layout->addWidget(label);
  list_->addItems(titles);
  // A current outside the list is ignored, so no row is made current here.
  if (current >= 0 && current < list_->count()) list_->setCurrentRow(current);
  layout->addWidget(list_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // A double-click accepts at once; the clicked item is already the current row, so chosen returns
  // it.
  connect(list_, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
}

int WindowListDialog::chosen() const { return list_->currentRow(); }

}  // namespace viewer
