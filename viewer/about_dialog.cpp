/*
 * Builds the About box with every child placed at a fixed rectangle given in dialog units. The
 * units come from the metrics of an 8-point copy of the dialog's font, so the whole layout scales
 * with that font. The OK button is the default button and accepts the dialog.
 */
#include "about_dialog.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>

#include "toolbar_icons.h"

namespace viewer {
namespace {

// Dialog units: a horizontal unit is a quarter of the average character width, a vertical
// unit an eighth of the character height, of the dialog's 8-point font.
struct DialogUnits {
  double x;
  double y;
  // Scales and rounds each edge separately; with a character width of 6 and a height of 16 (x =
  // 1.5, y = 2), rect(40, 10, 119, 8) gives (60, 20, 179, 16), since 178.5 rounds up.
  QRect rect(int left, int top, int width, int height) const {
    return QRect(qRound(left * x), qRound(top * y), qRound(width * x), qRound(height * y));
  }
};

}  // namespace

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("About "));
  setObjectName(QStringLiteral("about_box_100"));
  QFont dialog_font = font();
  dialog_font.setPointSize(8);
  setFont(dialog_font);
  const QFontMetrics metrics(dialog_font);
  const DialogUnits du{metrics.averageCharWidth() / 4.0, metrics.height() / 8.0};

  auto* icon = new QLabel(this);
  icon->setPixmap(application_icon().pixmap(32, 32));
  icon->setGeometry(du.rect(11, 17, 21, 20));

  auto* version = new QLabel(QString::fromLatin1(kVersionText), this);
  version->setObjectName(QStringLiteral("version"));
  version->setGeometry(du.rect(40, 10, 119, 8));

  auto* notice = new QLabel(QString::fromLatin1(kNoticeText), this);
  notice->setObjectName(QStringLiteral("notice"));
  notice->setGeometry(du.rect(40, 26, 146, 29));
  notice->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  notice->setWordWrap(true);

  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setDefault(true);
  ok->setGeometry(du.rect(186, 7, 50, 14));
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);

  setFixedSize(du.rect(0, 0, 243, 62).size());
}

}  // namespace viewer
