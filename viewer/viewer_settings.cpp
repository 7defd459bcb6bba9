/*
 * Stores the recent-file list in the user's QSettings as keys "File1", "File2", … of the "Recent
 * File List" group. Reading walks a fixed number of keys; writing replaces the whole group.
 */
#include "viewer_settings.h"

namespace viewer {
namespace {

const char kRecentFileSection[] = "Recent File List";

// The keys are one-based: index 0 maps to "File1".
QString recent_file_key(int index) { return QStringLiteral("File%1").arg(index + 1); }

}  // namespace

ViewerSettings::ViewerSettings()
    : settings_(QSettings::UserScope, QString::fromLatin1(kOrganization),
                QString::fromLatin1(kApplication)) {}

QStringList ViewerSettings::recent_files(int limit) const {
  QStringList files;
  for (int i = 0; i < limit; ++i) {
    const QString file =
        settings_.value(QStringLiteral("%1/%2").arg(kRecentFileSection, recent_file_key(i)))
            .toString();
    // Missing or empty keys are skipped, so the result may hold fewer than limit entries.
    if (!file.isEmpty()) files.append(file);
  }
  return files;
}

void ViewerSettings::set_recent_files(const QStringList& files) {
  settings_.beginGroup(QString::fromLatin1(kRecentFileSection));
  // Removing the empty key clears the group, so a shorter list leaves no old "File5" behind.
  settings_.remove(QString());
  for (int i = 0; i < files.size(); ++i) settings_.setValue(recent_file_key(i), files[i]);
  settings_.endGroup();
  // Writes at once, so a ViewerSettings made later reads the new list.
  settings_.sync();
}

}  // namespace viewer
