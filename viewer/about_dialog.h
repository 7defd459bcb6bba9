// Dialog 100, the About box: the application icon, the version line, the maker's notice and
// an OK button, laid out in dialog units of an 8-point font like the original dialog.
#ifndef ORVANE_VIEWER_ABOUT_DIALOG_H
#define ORVANE_VIEWER_ABOUT_DIALOG_H

#include <QDialog>

namespace viewer {

class AboutDialog : public QDialog {
  Q_OBJECT

 public:
  explicit AboutDialog(QWidget* parent = nullptr);

  static constexpr const char* kVersionText = "Orvane Demo Version 1.0";
  static constexpr const char* kNoticeText =
      "Copyright (C) 2026 the orvane developers.\n"
      "Puts scanned pages the right way up.";
};

}  // namespace viewer

#endif  // ORVANE_VIEWER_ABOUT_DIALOG_H
