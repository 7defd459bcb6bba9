// The list of the most recently opened files shown in the File menus, kept in the settings.
#ifndef ORVANE_VIEWER_RECENT_FILES_H
#define ORVANE_VIEWER_RECENT_FILES_H

#include <QString>
#include <QStringList>

#include "viewer_settings.h"

namespace viewer {

class RecentFileList {
 public:
  // Reads the list from settings; capacity is the most entries kept.
  RecentFileList(ViewerSettings* settings, int capacity);

  // Moves path to the top (adding it when new), drops the oldest beyond the capacity and
  // stores the list. Paths are compared as absolute paths.
  void add(const QString& path);
  // Removes entry index (from 0) and stores the list. Out of range does nothing.
  void remove(int index);

  const QStringList& files() const { return files_; }
  int size() const { return int(files_.size()); }

  // Menu text of entry index: "&1 name", with a long path shortened in its middle.
  QString menu_text(int index) const;

 private:
  ViewerSettings* settings_;
  int capacity_;
  QStringList files_;
};

// A path shortened to at most max_length characters by leaving out folders from its middle
// ("/home/.../scans/page.tif"); the file name itself is always kept whole.
QString abbreviate_path(const QString& path, int max_length);

}  // namespace viewer

#endif  // ORVANE_VIEWER_RECENT_FILES_H
