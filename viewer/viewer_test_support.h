// Shared helpers of the viewer's Qt tests: a private settings folder, a viewer whose dialogs
// are answered by the test, and image fixtures written by Qt or rendered as real text.
#ifndef ORVANE_VIEWER_VIEWER_TEST_SUPPORT_H
#define ORVANE_VIEWER_VIEWER_TEST_SUPPORT_H

#include <deque>
#include <memory>

#include <QImage>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QtTest>

#include "image.h"
#include "kestrin_app.h"
#include "text_page.h"

namespace viewer_test {

// Answers the viewer's dialogs: records every message and every question, and gives the
// queued paths as the user's choices (empty, as if cancelled, when none is queued).
struct PromptRecorder {
  QStringList messages;
  QStringList suggested_save_names;
  int open_dialogs = 0;
  std::deque<QString> open_answers;
  std::deque<QString> save_answers;
  // "Save changes to ...?": the titles asked about, and the answers (Discard when none queued).
  QStringList save_change_questions;
  std::deque<viewer::SaveAnswer> save_change_answers;
  // "More Windows...": the titles offered each time, and the rows chosen (-1 when none queued).
  QList<QStringList> window_lists;
  std::deque<int> window_answers;

  viewer::UserPrompts prompts();
};

// A started viewer with its prompts answered by a PromptRecorder.
class ViewerRun {
 public:
  ViewerRun();
  ~ViewerRun();

  // Starts the viewer with these command-line arguments; shows the main frame.
  bool start(const QStringList& arguments = {});

  viewer::CKestrinApp& app() { return *app_; }
  viewer::CMainFrame* frame() const { return app_->main_frame(); }
  PromptRecorder& prompts() { return *recorder_; }

  // Lets posted events (closing windows, deferred deletes, layouts) run.
  void settle();
  int child_count() const;
  viewer::CKestrinDoc* active_document() const;
  // Triggers a command as its menu item or accelerator would.
  void run_command(int id);
  bool command_enabled(int id) const;

 private:
  std::shared_ptr<PromptRecorder> recorder_;
  std::unique_ptr<viewer::CKestrinApp> app_;
};

// A page of real text, upright or turned by half a turn, small enough for quick tests.
textpage::BilevelPage text_page(int width = 1200, int height = 900);
// The page as a kit image (palette entry 0 black, ink as 0 bits) at dpi.
imaging::Image page_image(const textpage::BilevelPage& page, int dpi = 300);
// Every pixel's colour as 32-bit RGB, for comparing images of any depth.
QImage rgb_pixels(const imaging::Image& image);

// Writes a 24-bit colour picture with Qt's own encoder (format from the extension).
bool write_colour_picture(const QString& path, int width, int height);
// Writes a JPEG with Qt's encoder and cuts it off in the middle of its entropy-coded data.
bool write_damaged_jpeg(const QString& path);

// Empties the (isolated) settings, so a test starts with no recent files.
void reset_settings();

// Folder where the tests leave pictures for a person to look at.
QString artifact_dir();

}  // namespace viewer_test

// The test program's main: isolates the settings in a temporary folder, then runs the test
// object on the offscreen platform unless another platform is chosen.
#define ORVANE_VIEWER_TEST_MAIN(TestObject)                                    \
  int main(int argc, char** argv) {                                            \
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {                      \
      qputenv("QT_QPA_PLATFORM", "offscreen");                                 \
    }                                                                          \
    QTemporaryDir settings_dir;                                                \
    viewer_test::isolate_settings(settings_dir.path());                        \
    QApplication application(argc, argv);                                      \
    TestObject test_object;                                                    \
    return QTest::qExec(&test_object, argc, argv);                             \
  }

namespace viewer_test {
// Points every user-scope settings file at folder.
void isolate_settings(const QString& folder);
}  // namespace viewer_test

#endif  // ORVANE_VIEWER_VIEWER_TEST_SUPPORT_H
