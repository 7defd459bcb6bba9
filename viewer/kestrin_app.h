// CKestrinApp: the application object. Starts the viewer (settings, main frame, command
// line), creates documents with their child frames and views, and keeps the recent-file
// list and the printer settings.
#ifndef ORVANE_VIEWER_KESTRIN_APP_H
#define ORVANE_VIEWER_KESTRIN_APP_H

#include <memory>
#include <vector>

#include <QObject>
#include <QString>
#include <QStringList>

#include "recent_files.h"
#include "user_prompts.h"
#include "viewer_settings.h"
#include "zoom.h"

class QPrinter;

namespace imaging {
class Image;
}

namespace viewer {

class CChildFrame;
class CKestrinDoc;
class CMainFrame;

class CKestrinApp : public QObject {
  Q_OBJECT

 public:
  explicit CKestrinApp(UserPrompts prompts = standard_prompts());
  ~CKestrinApp() override;

  // Start-up: reads the settings, creates the main frame with menu 128, opens the image
  // named by the first argument (if any) and shows the main frame. False when start-up
  // fails (the command-line file could not be opened); no window is left then.
  bool init_instance(const QStringList& arguments);

  CMainFrame* main_frame() const { return main_frame_.get(); }
  // The open documents, oldest first.
  const std::vector<CKestrinDoc*>& documents() const { return documents_; }

  // Opens path as a document with its window, or activates the document already open on
  // that path. The path joins the recent-file list. Null on failure (nothing is left open).
  CKestrinDoc* open_document_file(const QString& path);
  // A new untitled document ("OrvaneDEMO1", ...) without image, with its window, shown.
  CKestrinDoc* open_untitled_document();
  // A new untitled document holding image, titled title, re-fitted and shown at zoom. Null
  // when the document cannot be created.
  CKestrinDoc* open_untitled_with_image(std::unique_ptr<imaging::Image> image, const QString& title,
                                        ZoomMode zoom = ZoomMode::kFixed);
  // A further window on doc, shown and active.
  CChildFrame* create_new_frame(CKestrinDoc* doc);
  // Closes every window of doc and the document, once the user agreed to lose what was not
  // saved. False when the user cancelled: nothing is closed then.
  bool close_document(CKestrinDoc* doc);
  // Closes every document, having asked about each unsaved one first; closes none when the
  // user keeps one (false).
  bool close_all_documents();
  // Called by a document when its last view went away: the document is deleted.
  void on_last_view_closed(CKestrinDoc* doc);

  RecentFileList& recent_files() { return *recent_files_; }
  // Tells the main frame that the recent-file list changed.
  void recent_files_changed();
  const UserPrompts& prompts() const { return prompts_; }
  void set_prompts(UserPrompts prompts) { prompts_ = std::move(prompts); }
  // A modal message with an OK button, over the main frame.
  void show_message(const QString& text);
  // The printer that print setup, print and print preview share.
  QPrinter* printer();

  // Command handlers of the application.
  void on_file_new();
  void on_file_open();
  void on_open_recent_file(int index);
  void on_file_print_setup();
  void on_app_about();

 private:
  CKestrinDoc* create_document();
  CChildFrame* create_frame(CKestrinDoc* doc);
  void show_frame(CChildFrame* frame);
  void forget_document(CKestrinDoc* doc);

  UserPrompts prompts_;
  std::unique_ptr<ViewerSettings> settings_;
  std::unique_ptr<RecentFileList> recent_files_;
  std::unique_ptr<CMainFrame> main_frame_;
  std::unique_ptr<QPrinter> printer_;
  std::vector<CKestrinDoc*> documents_;
  int untitled_count_ = 0;
};

}  // namespace viewer

#endif  // ORVANE_VIEWER_KESTRIN_APP_H
