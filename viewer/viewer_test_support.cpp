/*
 * Test scaffolding for the viewer. isolate_settings points user settings and the XDG config folder
 * at a temporary folder, and the test main macro calls it before the QApplication exists.
 * PromptRecorder turns its queues into UserPrompts callbacks that record each question and hand
 * out queued answers first in, first out. ViewerRun builds the app with those callbacks, and start
 * and run_command pump the event loop through settle. The remaining helpers render text pages as
 * kit images, turn images into RGB32 for comparison, and write colour and truncated JPEG files.
 */
#include "viewer_test_support.h"

#include <QAction>
#include <QApplication>
#include <QColor>
#include <QFile>
#include <QMdiArea>
#include <QSettings>
#include <QStandardPaths>

#include "child_frame.h"
#include "global_memory.h"
#include "kestrin_doc.h"
#include "main_frame.h"

namespace viewer_test {

// Both the native and the INI format are redirected, so settings land under folder whichever
// format the viewer opens.
void isolate_settings(const QString& folder) {
  QStandardPaths::setTestModeEnabled(true);
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(folder));
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder);
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder);
}

// Clears every key under the viewer's organization and application names, so recent files left by
// an earlier test are gone.
void reset_settings() {
  QSettings(QString::fromLatin1(viewer::ViewerSettings::kOrganization),
            QString::fromLatin1(viewer::ViewerSettings::kApplication))
      .clear();
}

// Each callback captures this as a raw pointer, so the recorder must outlive the app; ViewerRun
// resets the app before its recorder member goes away.
viewer::UserPrompts PromptRecorder::prompts() {
  viewer::UserPrompts out;
  out.message = [this](QWidget*, const QString& text) { messages.append(text); };
  out.open_path = [this](QWidget*) {
    ++open_dialogs;
    // An empty queue answers with an empty path, which the viewer treats as a cancelled dialog.
    if (open_answers.empty()) return QString();
    QString path = open_answers.front();
    open_answers.pop_front();
    return path;
  };
  out.save_path = [this](QWidget*, const QString& suggested) {
    suggested_save_names.append(suggested);
    if (save_answers.empty()) return QString();
    QString path = save_answers.front();
    save_answers.pop_front();
    return path;
  };
  out.save_changes = [this](QWidget*, const QString& title) {
    save_change_questions.append(title);
    // Discard when nothing is queued, so closing a modified document never blocks a test.
    if (save_change_answers.empty()) return viewer::SaveAnswer::kDiscard;
    const viewer::SaveAnswer answer = save_change_answers.front();
    save_change_answers.pop_front();
    return answer;
  };
  // The current row the viewer passes is ignored; only the queued answers decide.
  out.choose_window = [this](QWidget*, const QStringList& titles, int) {
    window_lists.append(titles);
    if (window_answers.empty()) return -1;
    const int row = window_answers.front();
    window_answers.pop_front();
    return row;
  };
  return out;
}

ViewerRun::ViewerRun() : recorder_(std::make_shared<PromptRecorder>()) {
  app_ = std::make_unique<viewer::CKestrinApp>(recorder_->prompts());
}

// The app goes first, then deferred deletes are flushed, so windows scheduled with deleteLater are
// destroyed before the next test starts.
ViewerRun::~ViewerRun() {
  app_.reset();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Fails if the main frame is never exposed, even after a successful init. settle runs in every
// other case, including a failed init.
bool ViewerRun::start(const QStringList& arguments) {
  const bool started = app_->init_instance(arguments);
  if (started) {
    if (!QTest::qWaitForWindowExposed(frame())) return false;
    frame()->activateWindow();
  }
  settle();
  return started;
}

void ViewerRun::settle() {
  // A fixed three rounds, because events handled in one round can post more, for example a closed
  // window scheduling its own deletion.
  for (int i = 0; i < 3; ++i) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
  }
}

int ViewerRun::child_count() const {
  return frame() == nullptr ? 0 : int(frame()->mdi_area()->subWindowList().size());
}

viewer::CKestrinDoc* ViewerRun::active_document() const {
  viewer::CChildFrame* child = frame() == nullptr ? nullptr : frame()->active_child();
  return child == nullptr ? nullptr : child->document();
}

void ViewerRun::run_command(int id) {
  // Refreshes the enabled states first, so the action matches the current document. An id with no
  // action does nothing and reports nothing.
  frame()->update_command_ui();
  QAction* action = frame()->action(id);
  if (action != nullptr) action->trigger();
  settle();
}

bool ViewerRun::command_enabled(int id) const {
  frame()->update_command_ui();
  QAction* action = frame()->action(id);
  return action != nullptr && action->isEnabled();
}

textpage::BilevelPage text_page(int width, int height) {
  textpage::TextPageSpec spec;
  spec.width = width;
  spec.height = height;
  // A fixed margin of 100 pixels on each page; the default page is 1200 by 900.
  spec.margin = 100;
  return textpage::render_text_page(spec);
}

imaging::Image page_image(const textpage::BilevelPage& page, int dpi) {
  imaging::Image image;
  // The global block is freed as soon as the image has been created from it.
  HGLOBAL block = textpage::to_dib(page, true, dpi);
  image.create_from_global(block);
  GlobalFree(block);
  return image;
}

QImage rgb_pixels(const imaging::Image& image) {
  // Reads each pixel through pixel_color, so a 1-bit and a 24-bit image with the same colours give
  // equal results.
  QImage out(image.width(), image.height(), QImage::Format_RGB32);
  for (int y = 0; y < image.height(); ++y) {
    QRgb* line = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      const imaging::Rgb c = image.pixel_color(x, y);
      line[x] = qRgb(c.red, c.green, c.blue);
    }
  }
  return out;
}

bool write_colour_picture(const QString& path, int width, int height) {
  QImage picture(width, height, QImage::Format_RGB888);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Red rises with x, green with y, and blue is (x + y) mod 256. For width 100, x = 50 gives
      // red 50 * 255 / 100 = 127 by integer division.
      picture.setPixelColor(x, y, QColor(x * 255 / width, y * 255 / height, (x + y) % 256));
    }
  }
  return picture.save(path);
}

bool write_damaged_jpeg(const QString& path) {
  QImage picture(64, 48, QImage::Format_RGB888);
  for (int y = 0; y < 48; ++y) {
    // Colours stay in range: x * 4 is at most 252 and y * 5 at most 235.
    for (int x = 0; x < 64; ++x) picture.setPixelColor(x, y, QColor(x * 4, y * 5, (x * y) % 256));
  }
  if (!picture.save(path, "JPEG")) return false;
  QFile file(path);
  if (!file.open(QIODevice::ReadWrite)) return false;
  const QByteArray whole = file.readAll();
  // Keep the headers and a little of the scan, then stop: no end-of-image marker.
  return file.resize(whole.size() / 2);
}

QString artifact_dir() {
  // Created beside the test executable; a failed mkpath is not reported.
  const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/viewer_artifacts");
  QDir().mkpath(dir);
  return dir;
}

}  // namespace viewer_test
