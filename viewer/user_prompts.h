// Everything the viewer asks of or tells the user in a modal dialog: the message box, the
// open-file dialog and the save-as dialog. The application calls them through UserPrompts,
// so that tests can answer in place of a user without changing what a user sees.
#ifndef ORVANE_VIEWER_USER_PROMPTS_H
#define ORVANE_VIEWER_USER_PROMPTS_H

#include <functional>
#include <memory>

#include <QFileDialog>
#include <QMessageBox>
#include <QString>
#include <QStringList>

class QWidget;

namespace viewer {

// The answers to "Save changes to ...?".
enum class SaveAnswer { kSave, kDiscard, kCancel };

struct UserPrompts {
  // A modal message with an OK button.
  std::function<void(QWidget* parent, const QString& text)> message;
  // The path chosen in the open-file dialog; empty when cancelled.
  std::function<QString(QWidget* parent)> open_path;
  // The path chosen in the save-as dialog, starting from suggested; empty when cancelled.
  std::function<QString(QWidget* parent, const QString& suggested)> save_path;
  // Asked before a document with an image never saved ("Page Image", "Mono Image") closes.
  std::function<SaveAnswer(QWidget* parent, const QString& title)> save_changes;
  // "More Windows...": the row of the window chosen from titles (current selected at first);
  // -1 when cancelled.
  std::function<int(QWidget* parent, const QStringList& titles, int current)> choose_window;
};

// The real dialogs.
UserPrompts standard_prompts();

// The open-file dialog's filter list, in order, as (label, patterns) pairs: the label as the
// user sees it and the patterns separated by ";".
struct FileFilter {
  const char* label;
  const char* patterns;
};
const std::vector<FileFilter>& open_file_filters();

// The open-file dialog: title "Open image file", the filter list with its first entry
// selected, existing files only, read-only choice hidden.
std::unique_ptr<QFileDialog> make_open_file_dialog(QWidget* parent);

// The save-as dialog: the formats the imaging kit writes, with the one of suggested selected.
std::unique_ptr<QFileDialog> make_save_file_dialog(QWidget* parent, const QString& suggested);

// The path chosen in the save-as dialog with the selected filter's extension added when the
// user typed none.
QString complete_save_path(const QString& path, const QString& selected_filter);

// The question of save_changes: "Save changes to Page Image?".
QString save_changes_text(const QString& title);

// A message box with the viewer's caption, wide enough that the caption is never cut off
// (a short message made a box narrower than its title bar's text).
std::unique_ptr<QMessageBox> make_message_box(QWidget* parent, const QString& text,
                                              QMessageBox::StandardButtons buttons);

// The caption of the viewer's message boxes.
QString message_caption();

}  // namespace viewer

#endif  // ORVANE_VIEWER_USER_PROMPTS_H
