#include "kestrin_doc.h"

#include <algorithm>
#include <optional>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "commands.h"
#include "image_commands.h"
#include "image_io.h"
#include "kestrin_app.h"
#include "kestrin_view.h"
#include "main_frame.h"
#include "page_orientation.h"
#include "wait_cursor.h"

namespace viewer {
namespace {

// The framework's message for a file it cannot open for reading.
QString open_failure_text(const QString& path, const QFile& file) {
  if (!QFileInfo::exists(path)) return QStringLiteral("%1 was not found.").arg(path);
  if (file.error() == QFileDevice::PermissionsError) {
    return QStringLiteral("%1 cannot be accessed.").arg(path);
  }
  return QStringLiteral("Failed to open document.");
}

}  // namespace

CKestrinDoc::CKestrinDoc(CKestrinApp* app) : app_(app) {}

CKestrinDoc::~CKestrinDoc() = default;

void CKestrinDoc::set_image(std::unique_ptr<imaging::Image> image) {
  image_ = std::move(image);
  emit image_changed();
}

int CKestrinDoc::format_code_for_path(const QString& path, bool* has_extension) {
  const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
  *has_extension = dot >= 0;
  if (dot < 0) return imaging::kFormatUnknown;
  const QString extension = path.mid(dot + 1).toLower();
  return imaging::format_code_for_extension(extension.toStdString());
}

bool CKestrinDoc::on_open_document(const QString& path) {
  {
    // The framework's default open: the file must be readable.
    QFile file(path);
    if (QFileInfo(path).isDir() || !file.open(QIODevice::ReadOnly)) {
      app_->show_message(open_failure_text(path, file));
      return false;
    }
  }
  bool has_extension = false;
  const int format = format_code_for_path(path, &has_extension);
  if (!has_extension) return false;

  std::unique_ptr<imaging::Image> image;
  {
    WaitCursor wait;
    image = std::make_unique<imaging::Image>(QFile::encodeName(path).toStdString(), format);
  }
  if (image->is_valid()) {
    format_ = format;
    page_index_ = 0;
    page_count_ = std::max(1, image->source().page_count);
    set_image(std::move(image));
    update_all_views(kHintImageReplaced);
    update_all_views(0);
    return true;
  }
  app_->show_message(QString::fromStdString(image->last_error()));
  image.reset();
  if (image_) set_image(nullptr);
  return false;
}

bool CKestrinDoc::go_to_page(int index) {
  if (path_name_.isEmpty() || index < 0 || index >= page_count_ || index == page_index_) return false;
  auto page = std::make_unique<imaging::Image>();
  {
    WaitCursor wait;
    page->load(QFile::encodeName(path_name_).toStdString(), format_, index);
  }
  if (!page->is_valid()) {
    app_->show_message(QString::fromStdString(page->last_error()));
    return false;
  }
  page_index_ = index;
  set_image(std::move(page));
  update_all_views(kHintPageChanged);
  return true;
}

bool CKestrinDoc::on_save_document(const QString& path) {
  if (!image_ || !image_->is_valid()) {
    app_->show_message(QStringLiteral("%1 holds no image to save.").arg(title_));
    return false;
  }
  std::string error;
  bool written = false;
  {
    WaitCursor wait;
    written = imaging::write_image_file(*image_, QFile::encodeName(path).toStdString(),
                                        imaging::WriteOptions(), &error);
  }
  if (!written) {
    app_->show_message(QStringLiteral("%1 could not be saved: %2")
                           .arg(QDir::toNativeSeparators(path), QString::fromStdString(error)));
    return false;
  }
  return true;
}

void CKestrinDoc::set_path_name(const QString& path) {
  path_name_ = QFileInfo(path).absoluteFilePath();
  set_title(QFileInfo(path_name_).fileName());
  app_->recent_files().add(path_name_);
  app_->recent_files_changed();
}

void CKestrinDoc::set_title(const QString& title) {
  title_ = title;
  emit title_changed();
}

void CKestrinDoc::update_all_views(int hint) {
  // A view may not go away during an update, but copy the list all the same.
  const std::vector<CKestrinView*> views = views_;
  for (CKestrinView* view : views) view->on_update(hint);
}

void CKestrinDoc::add_view(CKestrinView* view) {
  views_.push_back(view);
  emit title_changed();
}

void CKestrinDoc::remove_view(CKestrinView* view) {
  views_.erase(std::remove(views_.begin(), views_.end(), view), views_.end());
  if (views_.empty()) {
    // The document goes with its last view; nothing may touch it after this call.
    app_->on_last_view_closed(this);
    return;
  }
  emit title_changed();
}

bool CKestrinDoc::can_decrease_color_depth() const {
  return image_ && image_->is_valid() && image_->bits_per_pixel() != 1;
}

bool CKestrinDoc::can_correct_page() const {
  return image_ && image_->is_valid() && image_->bits_per_pixel() == 1;
}

bool CKestrinDoc::save_modified() {
  // Only an image of the viewer's own making goes unsaved: an opened file is on disk, and an
  // empty new document holds nothing.
  if (!modified_ || !has_image()) return true;
  const UserPrompts& prompts = app_->prompts();
  const SaveAnswer answer =
      prompts.save_changes ? prompts.save_changes(app_->main_frame(), title_) : SaveAnswer::kDiscard;
  switch (answer) {
    case SaveAnswer::kSave:
      on_file_save();
      return !modified_;
    case SaveAnswer::kDiscard:
      return true;
    case SaveAnswer::kCancel:
      break;
  }
  return false;
}

void CKestrinDoc::on_file_close() { app_->close_document(this); }

void CKestrinDoc::on_file_save() {
  // An opened or saved document's file already holds its image; only a new image needs
  // writing, and an untitled one needs a name first.
  if (path_name_.isEmpty()) {
    on_file_save_as();
  } else if (modified_) {
    if (on_save_document(path_name_)) modified_ = false;
  }
}

void CKestrinDoc::on_file_save_as() {
  QString suggested = path_name_;
  if (suggested.isEmpty()) {
    const bool one_bit = image_ && image_->bits_per_pixel() == 1;
    suggested = title_ + (one_bit ? QStringLiteral(".tif") : QStringLiteral(".png"));
  }
  const QString path = app_->prompts().save_path(app_->main_frame(), suggested);
  if (path.isEmpty()) return;
  if (on_save_document(path)) {
    // The file written holds the page shown, alone.
    bool has_extension = false;
    format_ = format_code_for_path(path, &has_extension);
    page_index_ = 0;
    page_count_ = 1;
    set_path_name(path);
    modified_ = false;
  }
}

void CKestrinDoc::on_decrease_color_depth() {
  if (!can_decrease_color_depth()) return;
  WaitCursor wait;
  std::unique_ptr<imaging::Image> mono = decrease_color_depth(*image_);
  if (!mono) return;
  app_->open_untitled_with_image(std::move(mono), QStringLiteral("Mono Image"));
}

void CKestrinDoc::on_up_side_down_correction() {
  if (!can_correct_page()) return;
  std::optional<WaitCursor> wait(std::in_place);
  PageCorrection corrected = correct_page_orientation(*image_);
  if (!corrected.image || !corrected.image->is_valid()) {
    wait.reset();
    // A failed run hands back no page; say so rather than open an empty window.
    app_->show_message(page_library_status_text(corrected.status));
    return;
  }
  // At fit page the whole result can be judged at a glance: text the right way up or not.
  app_->open_untitled_with_image(std::move(corrected.image), QStringLiteral("Page Image"),
                                 ZoomMode::kFitPage);
}

void CKestrinDoc::on_find_orientation() {
  if (!has_image()) return;
  OrientationFinding finding;
  std::unique_ptr<imaging::Image> turned;
  {
    WaitCursor wait;
    finding = find_page_orientation(*image_);
    if (finding.verdict == PageVerdict::kUpsideDown) turned = turned_page(*image_);
  }
  if (turned) {
    app_->open_untitled_with_image(std::move(turned), QStringLiteral("Page Image"), ZoomMode::kFitPage);
  }
  if (CMainFrame* frame = app_->main_frame()) frame->set_message_text(finding_status_text(finding));
}

}  // namespace viewer
