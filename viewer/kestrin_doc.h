// CKestrinDoc: one open image per document. Opens an image file through the imaging kit,
// keeps the image for its views and the image commands, and tells its views when the image
// was replaced.
#ifndef ORVANE_VIEWER_KESTRIN_DOC_H
#define ORVANE_VIEWER_KESTRIN_DOC_H

#include <memory>
#include <vector>

#include <QObject>
#include <QString>

#include "image.h"

namespace viewer {

class CKestrinApp;
class CKestrinView;

class CKestrinDoc : public QObject {
  Q_OBJECT

 public:
  explicit CKestrinDoc(CKestrinApp* app);
  ~CKestrinDoc() override;

  CKestrinApp* app() const { return app_; }

  // The document's image; null while it has none.
  const imaging::Image* image() const { return image_.get(); }
  // Takes image as the document's image (replacing any). Views are not told; call
  // update_all_views.
  void set_image(std::unique_ptr<imaging::Image> image);

  // Opens path: fails with the framework's message when the file cannot be read, silently
  // when the path holds no full stop, and with the kit's error text when the kit cannot
  // decode it. On success the image is stored and the views are updated with the re-fit hint,
  // then with hint 0.
  bool on_open_document(const QString& path);

  // Writes the image to path with the kit's encoders, the format taken from the extension.
  // The kit writes to a temporary file renamed over the target only when complete. Reports
  // a failure (or a document without image) in a message and leaves the target untouched.
  bool on_save_document(const QString& path);

  // The format code for path: the text after the last full stop of the whole path,
  // lower-cased, looked up in the extension table. has_extension is false when the path
  // holds no full stop.
  static int format_code_for_path(const QString& path, bool* has_extension);

  const QString& path_name() const { return path_name_; }
  // Sets the path and the title (the file name) and adds the path to the recent files.
  void set_path_name(const QString& path);
  const QString& title() const { return title_; }
  void set_title(const QString& title);
  bool is_modified() const { return modified_; }

  // The page of the file shown (from 0) and the file's number of pages: a multi-page TIFF
  // holds several; every other document one.
  int page_index() const { return page_index_; }
  int page_count() const { return page_count_; }
  // Shows page index of the document's file in place of the present one (the views keep their
  // windows and zoom). Reports a page that cannot be read in a message and keeps the present
  // one. False when out of range or unreadable.
  bool go_to_page(int index);
  void set_modified(bool modified) { modified_ = modified; }

  // Whether the document may close: true when there is nothing unsaved, or the user saved it
  // or chose to discard it; false when the user cancelled or the save did not happen.
  bool save_modified();

  // Calls every view's update handler with hint.
  void update_all_views(int hint);
  void add_view(CKestrinView* view);
  void remove_view(CKestrinView* view);
  const std::vector<CKestrinView*>& views() const { return views_; }

  // Enabling rules of the image commands.
  bool can_decrease_color_depth() const;
  bool can_correct_page() const;
  bool has_image() const { return image_ && image_->is_valid(); }

  // Command handlers.
  void on_file_close();
  void on_file_save();
  void on_file_save_as();
  void on_decrease_color_depth();
  void on_up_side_down_correction();
  // "Find orientation (all scripts)": the combined decision's verdict, what decided it and
  // its confidence in the status bar; an upside-down page opens turned as a new "Page Image".
  void on_find_orientation();

 signals:
  void image_changed();
  void title_changed();

 private:
  CKestrinApp* app_;
  std::unique_ptr<imaging::Image> image_;
  QString path_name_;
  QString title_;
  bool modified_ = false;
  int page_index_ = 0;
  int page_count_ = 1;
  int format_ = 0;  // the format code the file was opened with, for its further pages
  std::vector<CKestrinView*> views_;
};

}  // namespace viewer

#endif  // ORVANE_VIEWER_KESTRIN_DOC_H
