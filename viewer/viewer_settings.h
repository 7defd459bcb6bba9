// Where the viewer keeps its settings: the user's settings under the organisation
// "Local AppWizard-Generated Applications" and the application "OrvaneDemo". The viewer has
// no configuration file of its own; the recent-file list is all it stores.
#ifndef ORVANE_VIEWER_VIEWER_SETTINGS_H
#define ORVANE_VIEWER_VIEWER_SETTINGS_H

#include <QSettings>
#include <QString>
#include <QStringList>

namespace viewer {

class ViewerSettings {
 public:
  static constexpr const char* kOrganization = "Local AppWizard-Generated Applications";
  static constexpr const char* kApplication = "OrvaneDemo";

  ViewerSettings();

  // The recent-file list, most recent first, at most `limit` entries; empty entries dropped.
  QStringList recent_files(int limit) const;
  void set_recent_files(const QStringList& files);

 private:
  QSettings settings_;
};

}  // namespace viewer

#endif  // ORVANE_VIEWER_VIEWER_SETTINGS_H
