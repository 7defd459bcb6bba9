/*
 * Runs the viewer's application object: it builds the settings, the recent-file list and the main
 * frame, then creates documents together with their child frames and views and keeps the list of
 * open documents. Opening goes create_document, create_frame, load, then show_frame; a failed load
 * deletes the frame, and the document then goes through on_last_view_closed. Closing asks
 * save_modified first and clears the modified flag, so the closing windows do not ask again.
 * Documents are raw pointers held in documents_ until their last view closes or the application
 * ends.
 */
#include "kestrin_app.h"

#include <algorithm>

#include <QFileInfo>
#include <QMdiArea>
#include <QPageSetupDialog>
#include <QPrinter>

#include "about_dialog.h"
#include "child_frame.h"
#include "commands.h"
#include "image.h"
#include "kestrin_doc.h"
#include "kestrin_view.h"
#include "main_frame.h"
#include "viewer_strings.h"

namespace viewer {

CKestrinApp::CKestrinApp(UserPrompts prompts) : prompts_(std::move(prompts)) {}

// Any document still listed once the frame is gone is deleted by the loop.
CKestrinApp::~CKestrinApp() {
  // Closing the main frame's windows ends their views, and each document goes with its
  // last view.
  main_frame_.reset();
  for (CKestrinDoc* doc : documents_) delete doc;
  documents_.clear();
}

bool CKestrinApp::init_instance(const QStringList& arguments) {
  // The settings come first because the recent-file list is given a pointer to them; they are
  // declared before it, so they also outlive it.
  settings_ = std::make_unique<ViewerSettings>();
  recent_files_ = std::make_unique<RecentFileList>(settings_.get(), kRecentFileCount);

  main_frame_ = std::make_unique<CMainFrame>(this);
  if (!main_frame_->load_frame()) {
    main_frame_.reset();
    return false;
  }
  // With nothing on the command line the viewer starts without a document.
  if (!arguments.isEmpty() && !open_document_file(arguments.first())) {
    main_frame_.reset();
    return false;
  }
  main_frame_->show();
  main_frame_->on_active_child_changed();
  return true;
}

CKestrinDoc* CKestrinApp::create_document() {
  auto* doc = new CKestrinDoc(this);
  documents_.push_back(doc);
  // A new image may change which commands apply.
  connect(doc, &CKestrinDoc::image_changed, main_frame_.get(), &CMainFrame::update_command_ui);
  return doc;
}

CChildFrame* CKestrinApp::create_frame(CKestrinDoc* doc) {
  auto* frame = new CChildFrame(doc);
  main_frame_->add_child_frame(frame);
  // The zoom commands' enabling and check marks follow the view's zoom.
  connect(frame->view(), &CKestrinView::zoom_changed, main_frame_.get(), &CMainFrame::update_command_ui);
  return frame;
}

void CKestrinApp::show_frame(CChildFrame* frame) {
  frame->show();
  main_frame_->mdi_area()->setActiveSubWindow(frame);
  frame->view()->on_update(0);
  main_frame_->on_active_child_changed();
}

CKestrinDoc* CKestrinApp::open_document_file(const QString& path) {
  if (!main_frame_) return nullptr;
  const QString full_path = QFileInfo(path).absoluteFilePath();
  for (CKestrinDoc* doc : documents_) {
    // Untitled documents (empty path) and documents without a view never match. The comparison is
    // on the absolute path, so a relative and a full spelling of one file find the same document.
    if (!doc->path_name().isEmpty() && doc->path_name() == full_path && !doc->views().empty()) {
      auto* frame = qobject_cast<CChildFrame*>(doc->views().front()->parentWidget());
      // Opening it again is asking to see it: a minimised window comes back.
      if (frame != nullptr) main_frame_->activate_window(frame);
      return doc;
    }
  }
  CKestrinDoc* doc = create_document();
  CChildFrame* frame = create_frame(doc);
  if (!doc->on_open_document(full_path)) {
    // The document goes with its only view.
    delete frame;
    main_frame_->on_active_child_changed();
    return nullptr;
  }
  doc->set_path_name(full_path);
  show_frame(frame);
  return doc;
}

CKestrinDoc* CKestrinApp::open_untitled_document() {
  if (!main_frame_) return nullptr;
  CKestrinDoc* doc = create_document();
  CChildFrame* frame = create_frame(doc);
  // The counter only rises, so numbers are not reused within a run: the first untitled document
  // gets suffix 1 and the second gets 2, even after the first is closed.
  doc->set_title(document_string(kDocName) + QString::number(++untitled_count_));
  show_frame(frame);
  return doc;
}

CKestrinDoc* CKestrinApp::open_untitled_with_image(std::unique_ptr<imaging::Image> image,
                                                   const QString& title, ZoomMode zoom) {
  if (!image) return nullptr;
  CKestrinDoc* doc = open_untitled_document();
  if (doc == nullptr) return nullptr;
  doc->set_image(std::move(image));
  doc->set_title(title);
  // Marked modified so that closing it asks whether to save. The zoom mode is set before the
  // re-fit hint so that the fit uses it.
  doc->set_modified(true);
  for (CKestrinView* view : doc->views()) view->set_zoom_mode(zoom);
  doc->update_all_views(kHintImageReplaced);
  main_frame_->update_command_ui();
  return doc;
}

CChildFrame* CKestrinApp::create_new_frame(CKestrinDoc* doc) {
  if (!main_frame_ || doc == nullptr) return nullptr;
  CChildFrame* frame = create_frame(doc);
  show_frame(frame);
  return frame;
}

bool CKestrinApp::close_document(CKestrinDoc* doc) {
  if (!doc->save_modified()) return false;
  // Asked once: the windows closing below must not ask again.
  doc->set_modified(false);
  // The views are copied first: closing each frame removes its view from the document, and the
  // last removal deletes the document, so doc must not be used after the loop.
  const std::vector<CKestrinView*> views = doc->views();
  forget_document(doc);
  for (CKestrinView* view : views) {
    if (QWidget* frame = view->parentWidget()) frame->close();
  }
  return true;
}

bool CKestrinApp::close_all_documents() {
  // Copied because close_document removes entries from documents_ while the second loop runs.
  const std::vector<CKestrinDoc*> docs = documents_;
  // Every question first: a user who cancels at the second finds the first still open.
  for (CKestrinDoc* doc : docs) {
    if (!doc->save_modified()) return false;
  }
  for (CKestrinDoc* doc : docs) {
    // With the flag cleared, close_document's save_modified returns true without asking a second
    // time.
    doc->set_modified(false);
    close_document(doc);
  }
  return true;
}

void CKestrinApp::forget_document(CKestrinDoc* doc) {
  documents_.erase(std::remove(documents_.begin(), documents_.end(), doc), documents_.end());
  if (main_frame_) main_frame_->on_active_child_changed();
}

void CKestrinApp::on_last_view_closed(CKestrinDoc* doc) {
  forget_document(doc);
  delete doc;
}

void CKestrinApp::recent_files_changed() {
  if (main_frame_) main_frame_->rebuild_menus();
}

void CKestrinApp::show_message(const QString& text) {
  if (prompts_.message) prompts_.message(main_frame_.get(), text);
}

QPrinter* CKestrinApp::printer() {
  // Created on first use with high resolution, then kept for the rest of the run.
  if (!printer_) printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
  return printer_.get();
}

void CKestrinApp::on_file_new() { open_untitled_document(); }

void CKestrinApp::on_file_open() {
  const QString path = prompts_.open_path ? prompts_.open_path(main_frame_.get()) : QString();
  if (!path.isEmpty()) open_document_file(path);
}

void CKestrinApp::on_open_recent_file(int index) {
  // value() gives an empty string for an index outside the list, which ends the handler; a path
  // that no longer opens is dropped from the list.
  const QString path = recent_files_->files().value(index);
  if (path.isEmpty()) return;
  if (open_document_file(path) == nullptr) {
    recent_files_->remove(index);
    recent_files_changed();
  }
}

void CKestrinApp::on_file_print_setup() {
  QPageSetupDialog dialog(printer(), main_frame_.get());
  dialog.exec();
}

void CKestrinApp::on_app_about() {
  AboutDialog dialog(main_frame_.get());
  dialog.exec();
}

}  // namespace viewer
