// OrvaneDemo: the desktop viewer. Usage: OrvaneDemo [IMAGE]
#include <QApplication>

#include "kestrin_app.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  // Both names are set before CKestrinApp is built, so anything it reads under them already sees
  // them.
  QApplication::setApplicationName(QString::fromLatin1(viewer::ViewerSettings::kApplication));
  QApplication::setOrganizationName(QString::fromLatin1(viewer::ViewerSettings::kOrganization));

  viewer::CKestrinApp app;
  QStringList arguments = QApplication::arguments();
  // The program path is dropped, so init_instance gets only the user's arguments; a failed start
  // returns 1 before the event loop runs.
  arguments.removeFirst();
  if (!app.init_instance(arguments)) return 1;
  return QApplication::exec();
}
