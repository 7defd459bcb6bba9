/*
 * Keeps the recent-file list in memory, starting from the settings, and writes the whole list back
 * after every change. Menu text shortens long paths by dropping middle folders and escapes
 * ampersands.
 */
#include "recent_files.h"

#include <QDir>
#include <QFileInfo>

namespace viewer {
namespace {

// Longest path shown in a menu before folders are left out.
constexpr int kMenuPathLength = 30;

}  // namespace

RecentFileList::RecentFileList(ViewerSettings* settings, int capacity)
    : settings_(settings), capacity_(capacity), files_(settings->recent_files(capacity)) {}

void RecentFileList::add(const QString& path) {
  // The path is made absolute before comparing, so two spellings of one file share an entry.
  const QString absolute = QFileInfo(path).absoluteFilePath();
  // Removing first and then prepending moves an existing entry to the top instead of duplicating
  // it.
  files_.removeAll(absolute);
  files_.prepend(absolute);
  while (files_.size() > capacity_) files_.removeLast();
  settings_->set_recent_files(files_);
}

void RecentFileList::remove(int index) {
  if (index < 0 || index >= files_.size()) return;
  files_.removeAt(index);
  settings_->set_recent_files(files_);
}

QString RecentFileList::menu_text(int index) const {
  // Native separators come first, so the split on QDir::separator() in abbreviate_path matches the
  // path; an index out of range yields an empty string.
  QString shown = abbreviate_path(QDir::toNativeSeparators(files_.value(index)), kMenuPathLength);
  // A single '&' would be taken as a mnemonic, so it is doubled; the leading "&1" for entry 0
  // stays the mnemonic.
  shown.replace(QLatin1Char('&'), QLatin1String("&&"));
  return QStringLiteral("&%1 %2").arg(index + 1).arg(shown);
}

QString abbreviate_path(const QString& path, int max_length) {
  if (path.size() <= max_length) return path;
  const QChar separator = QDir::separator();
  QStringList parts = path.split(separator);
  // A root and a file name alone cannot be shortened further.
  if (parts.size() <= 2) return path;
  // Keep the root part and the file name; drop folders after the root until it fits.
  const QString head = parts.first();
  const QString ellipsis = QStringLiteral("...");
  parts.removeFirst();
  // With max 20, "C:\docs\scans\batch\page.tif" drops docs, scans and batch in turn and leaves
  // "C:\...\page.tif".
  while (parts.size() > 1) {
    const QString candidate = head + separator + ellipsis + separator + parts.join(separator);
    if (candidate.size() <= max_length) return candidate;
    parts.removeFirst();
  }
  // Returned even when a long file name keeps it over max_length.
  return head + separator + ellipsis + separator + parts.last();
}

}  // namespace viewer
