/*
 * Builds the viewer's modal dialogs and wraps each in a plain function that standard_prompts()
 * places in a UserPrompts, so the rest of the viewer reaches them only through that struct. The
 * open and save-as dialogs take their filters from (label, patterns) tables, which
 * dialog_filters() turns into Qt name-filter strings. After the save-as dialog closes,
 * complete_save_path() matches the chosen filter string back against the same kSaveFilters table
 * to add a missing extension. Every message box comes from make_message_box(), which pads the
 * box's grid layout so that its width covers the caption.
 */
#include "user_prompts.h"

#include <QApplication>
#include <QFileInfo>
#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>
#include <QStyle>

#include "commands.h"
#include "viewer_strings.h"
#include "window_list_dialog.h"

namespace viewer {
namespace {

// The save-as formats, in the order the dialog lists them. make_save_file_dialog() pairs entry i
// of this table with entry i of the built filter list, and complete_save_path() matches labels
// against it, so the two must keep the same order and labels.
const std::vector<FileFilter> kSaveFilters = {
    {"Tagged Image Format TIFF (*.tif;*.tiff)", "*.tif;*.tiff"},
    {"Portable Network Graphics PNG (*.png)", "*.png"},
    {"Portable Bitmap (*.pbm)", "*.pbm"},
    {"Windows Bitmap (*.bmp)", "*.bmp"},
    {"JPEG - JFIF Compliant (*.jpg)", "*.jpg"},
    {"Portable Graymap (*.pgm)", "*.pgm"},
    {"Portable PixelMap (*.ppm)", "*.ppm"},
};

// The dialog shows a filter's label as it stands and matches the patterns that follow it:
// Qt reads the last parenthesised group as space-separated patterns and, with the filter
// details hidden, shows what precedes that group.
QStringList dialog_filters(const std::vector<FileFilter>& filters) {
  QStringList out;
  for (const FileFilter& filter : filters) {
    QString patterns = QString::fromLatin1(filter.patterns);
    // Qt separates patterns with spaces, so "*.tif;*.tiff" becomes "*.tif *.tiff"; the label keeps
    // its own semicolon.
    patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
    // "*.*" means every file, with or without a full stop in its name.
    if (patterns == QLatin1String("*.*")) patterns = QStringLiteral("*");
    // The label already ends in its own group, so "Portable Bitmap (*.pbm)" becomes "Portable
    // Bitmap (*.pbm) (*.pbm)"; only the appended group is read as patterns.
    out.append(QStringLiteral("%1 (%2)").arg(QString::fromLatin1(filter.label), patterns));
  }
  return out;
}

void show_message_box(QWidget* parent, const QString& text) {
  // exec() blocks until OK is pressed; the temporary unique_ptr deletes the box when the statement
  // ends.
  make_message_box(parent, text, QMessageBox::Ok)->exec();
}

SaveAnswer ask_save_changes(QWidget* parent, const QString& title) {
  std::unique_ptr<QMessageBox> box = make_message_box(
      parent, save_changes_text(title), QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
  // Enter answers Save.
  box->setDefaultButton(QMessageBox::Save);
  // exec() returns the standard button pressed; any value other than Save or Discard is taken as
  // Cancel.
  switch (box->exec()) {
    case QMessageBox::Save: return SaveAnswer::kSave;
    case QMessageBox::Discard: return SaveAnswer::kDiscard;
    default: return SaveAnswer::kCancel;
  }
}

int ask_window(QWidget* parent, const QStringList& titles, int current) {
  WindowListDialog dialog(titles, current, parent);
  // -1 on rejection is the choose_window contract for cancel; chosen() is read only after
  // acceptance.
  return dialog.exec() == QDialog::Accepted ? dialog.chosen() : -1;
}

QString ask_open_path(QWidget* parent) {
  std::unique_ptr<QFileDialog> dialog = make_open_file_dialog(parent);
  // A rejected dialog gives an empty string, which callers read as cancelled.
  if (dialog->exec() != QDialog::Accepted) return QString();
  const QStringList files = dialog->selectedFiles();
  // ExistingFile mode allows only one file, so the first entry is the answer; an empty list still
  // gives an empty path.
  return files.isEmpty() ? QString() : files.first();
}

QString ask_save_path(QWidget* parent, const QString& suggested) {
  std::unique_ptr<QFileDialog> dialog = make_save_file_dialog(parent, suggested);
  if (dialog->exec() != QDialog::Accepted) return QString();
  const QStringList files = dialog->selectedFiles();
  if (files.isEmpty()) return QString();
  // The filter is read after exec(), so the extension added is that of the filter the user left
  // selected.
  return complete_save_path(files.first(), dialog->selectedNameFilter());
}

}  // namespace

// Every member is set here, so a caller may invoke any of them without first testing for an empty
// function.
UserPrompts standard_prompts() {
  UserPrompts prompts;
  prompts.message = show_message_box;
  prompts.open_path = ask_open_path;
  prompts.save_path = ask_save_path;
  prompts.save_changes = ask_save_changes;
  prompts.choose_window = ask_window;
  return prompts;
}

const std::vector<FileFilter>& open_file_filters() {
  // A function-local static, built on the first call and shared afterwards. "All Files" comes
  // first because make_open_file_dialog() selects entry 0.
  static const std::vector<FileFilter> kFilters = {
      {"All Files (*.*)", "*.*"},
      {"Windows Bitmap (*.bmp)", "*.bmp"},
      {"JPEG - JFIF Compliant (*.jpg)", "*.jpg"},
      {"Tagged Image Format TIFF (*.tif;*.tiff)", "*.tif;*.tiff"},
      {"Portable Network Graphics PNG (*.png)", "*.png"},
      {"Truevision TARGA TGA (*.tga)", "*.tga"},
      {"ZSoft Paintbrush (*.pcx)", "*.pcx"},
      {"Kodak Photo CD (*.pcd)", "*.pcd"},
      {"Portable Bitmap (*.pbm)", "*.pbm"},
      {"Portable Graymap (*.pgm)", "*.pgm"},
      {"Portable PixelMap (*.ppm)", "*.ppm"},
  };
  return kFilters;
}

std::unique_ptr<QFileDialog> make_open_file_dialog(QWidget* parent) {
  auto dialog = std::make_unique<QFileDialog>(parent, QStringLiteral("Open image file"));
  // The non-native dialog honours HideNameFilterDetails as dialog_filters() expects, and its
  // filter box and file model exist as Qt child objects.
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  dialog->setOption(QFileDialog::HideNameFilterDetails);
  dialog->setOption(QFileDialog::ReadOnly);
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  dialog->setFileMode(QFileDialog::ExistingFile);
  const QStringList filters = dialog_filters(open_file_filters());
  dialog->setNameFilters(filters);
  // Entry 0, "All Files", whose "*.*" dialog_filters() turned into "*".
  dialog->selectNameFilter(filters.first());
  return dialog;
}

std::unique_ptr<QFileDialog> make_save_file_dialog(QWidget* parent, const QString& suggested) {
  auto dialog = std::make_unique<QFileDialog>(parent, QStringLiteral("Save As"));
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  dialog->setOption(QFileDialog::HideNameFilterDetails);
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setFileMode(QFileDialog::AnyFile);
  const QStringList filters = dialog_filters(kSaveFilters);
  dialog->setNameFilters(filters);
  // The lowercased extension of the suggested name picks the filter. For example, "scan.PNG" gives
  // "png", which matches "*.png" in entry 1.
  const QString suffix = QFileInfo(suggested).suffix().toLower();
  // With no extension, or one that no entry lists, the first (TIFF) filter stays selected.
  QString selected = filters.first();
  for (size_t i = 0; i < kSaveFilters.size(); ++i) {
    const QStringList patterns = QString::fromLatin1(kSaveFilters[i].patterns).split(QLatin1Char(';'));
    if (!suffix.isEmpty() && patterns.contains(QStringLiteral("*.") + suffix)) {
      // The filter list was built from kSaveFilters in the same order, so index i names the same
      // format in both.
      selected = filters[qsizetype(i)];
      break;
    }
  }
  dialog->selectNameFilter(selected);
  // Puts the suggested path in the name box.
  dialog->selectFile(suggested);
  return dialog;
}

QString complete_save_path(const QString& path, const QString& selected_filter) {
  // A path with any extension is returned unchanged, even when the extension differs from the
  // filter: "out.png" chosen under TIFF stays "out.png".
  if (!QFileInfo(path).suffix().isEmpty()) return path;
  for (const FileFilter& filter : kSaveFilters) {
    // dialog_filters() appended the patterns after the label, so the selected string begins with
    // its entry's label, and a prefix test finds that entry.
    if (selected_filter.startsWith(QString::fromLatin1(filter.label))) {
      // "*.tif;*.tiff" gives ".tif".
      return path + QString::fromLatin1(filter.patterns).section(QLatin1Char(';'), 0, 0).mid(1);
    }
  }
  // No label matched the filter string (for example, an empty one), so no extension is added.
  return path;
}

std::unique_ptr<QMessageBox> make_message_box(QWidget* parent, const QString& text,
                                              QMessageBox::StandardButtons buttons) {
  // Every box gets the warning icon and the viewer's caption.
  auto box = std::make_unique<QMessageBox>(QMessageBox::Warning, message_caption(), text, buttons, parent);
  // The title bar holds the caption beside the window's icon and its buttons (about one title
  // bar height each, four of them); the box sizes itself to its text only, so a row of that
  // width keeps it wide enough. The title bar's font is the window manager's; the application
  // font's bold face stands in for it.
  QFont caption_font = QApplication::font();
  caption_font.setBold(true);
  const int title_bar = box->style()->pixelMetric(QStyle::PM_TitleBarHeight);
  // A floor of 24 applies to each title bar slot. For example, a 150 pixel caption with a reported
  // 20 pixel title bar gives 150 + 4 × 24 + 24 = 270; with 30 it gives 150 + 120 + 24 = 294.
  const int wanted = QFontMetrics(caption_font).horizontalAdvance(message_caption()) + 4 * std::max(title_bar, 24) + 24;
  // The spacer goes into a new row that spans every column. It has zero height and a Minimum
  // horizontal policy, so it only raises the box's minimum width. If the layout is not a grid, the
  // box is returned without padding.
  if (auto* grid = qobject_cast<QGridLayout*>(box->layout())) {
    grid->addItem(new QSpacerItem(wanted, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                  grid->columnCount());
  }
  return box;
}

QString save_changes_text(const QString& title) { return QStringLiteral("Save changes to %1?").arg(title); }

// The caption is looked up in the string table on each call.
QString message_caption() { return load_string(kIdsApplicationTitle); }

}  // namespace viewer
