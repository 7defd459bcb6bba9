// Opening and saving documents through the real windows: the extension table, the silent
// failure of a path without a full stop, the kit's messages, Save / Save As, the pages of a
// multi-page file, and the question before an unsaved image is closed.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMdiArea>
#include <QMdiSubWindow>

#include "child_frame.h"
#include "commands.h"
#include "image_io.h"
#include "kestrin_doc.h"
#include "kestrin_view.h"
#include "main_frame.h"
#include "user_prompts.h"
#include "viewer_test_support.h"

using namespace viewer;
using viewer_test::ViewerRun;

// Each test drives the real windows through ViewerRun, queuing prompt answers in advance and
// reading back the messages and questions the prompts received.
class DocumentTest : public QObject {
  Q_OBJECT

 private slots:
  void init() { viewer_test::reset_settings(); }

  // Rows pair a path with the expected code and flag; codes are compared as plain numbers, with 0
  // where nothing matches. The folder row shows that the whole path is searched: its last full
  // stop leaves the text "2/scan", which is not in the table, yet has_extension is true.
  void format_code_comes_from_the_lower_cased_text_after_the_last_full_stop_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("has_extension");
    QTest::newRow("upper-case TIFF") << "/scans/PAGE.TIF" << 6 << true;
    QTest::newRow("jpeg") << "/scans/photo.JPEG" << 3 << true;
    QTest::newRow("not in the table") << "/scans/scan.pbm" << 0 << true;
    QTest::newRow("portable any-map") << "/scans/scan.PGM" << 14 << true;
    QTest::newRow("full stop in a folder") << "/scans/release.2/scan" << 0 << true;
    QTest::newRow("no full stop") << "/scans/scan" << 0 << false;
  }
  void format_code_comes_from_the_lower_cased_text_after_the_last_full_stop() {
    QFETCH(QString, path);
    QFETCH(int, code);
    QFETCH(bool, has_extension);
    // Starts as the opposite of the expected flag, so the second comparison passes only if
    // format_code_for_path writes it.
    bool found = !has_extension;
    QCOMPARE(CKestrinDoc::format_code_for_path(path, &found), code);
    QCOMPARE(found, has_extension);
  }

  // The file name is upper case; the open succeeds because the extension is lower-cased before the
  // lookup, and no message appears.
  void upper_case_extension_opens() {
    QTemporaryDir dir;
    const QString path = dir.filePath("PAGE.BMP");
    QImage picture(40, 30, QImage::Format_RGB888);
    picture.fill(QColor(10, 200, 30));
    QVERIFY(picture.save(path, "BMP"));
    ViewerRun run;
    QVERIFY(run.start());
    run.prompts().open_answers.push_back(path);
    run.run_command(kCmdOpen);
    QCOMPARE(run.child_count(), 1);
    const imaging::Image* image = run.active_document()->image();
    QVERIFY(image != nullptr);
    QCOMPARE(image->width(), 40);
    QCOMPARE(image->pixel_color(5, 5), (imaging::Rgb{10, 200, 30}));
    QCOMPARE(image->source().format, int(imaging::kFormatBmp));
    QVERIFY(run.prompts().messages.isEmpty());
  }

  // The only full stop is in the folder, so has_extension is true and the open goes on to the kit
  // with code 0; the PBM still loads as a 1-bit page.
  void full_stop_only_in_a_folder_name_still_opens() {
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir("release.2"));
    const QString path = dir.filePath("release.2/scan");
    QVERIFY(textpage::write_pbm(viewer_test::text_page(300, 200), path.toStdString()));
    ViewerRun run;
    QVERIFY(run.start());
    QVERIFY(run.app().open_document_file(path) != nullptr);
    QCOMPARE(run.active_document()->image()->bits_per_pixel(), 1);
  }

  // The check on the temporary folder matters: a full stop anywhere in it would become the last
  // one, and the open would not take the silent path.
  void path_without_a_full_stop_fails_silently() {
    QTemporaryDir dir;
    QVERIFY(!dir.path().contains('.'));
    const QString path = dir.filePath("scan");
    QVERIFY(textpage::write_pbm(viewer_test::text_page(300, 200), path.toStdString()));
    ViewerRun run;
    QVERIFY(run.start());
    QVERIFY(run.app().open_document_file(path) == nullptr);
    run.settle();
    QCOMPARE(run.child_count(), 0);
    QVERIFY(run.app().documents().empty());
    QVERIFY(run.prompts().messages.isEmpty());
    // With no document left, the main frame's own menu is shown again.
    QCOMPARE(run.frame()->current_menu(), int(kIdrMainFrame));
  }

  // The kit reads the same damaged file directly, so the expected message is its own error text,
  // compared whole.
  void damaged_jpeg_shows_the_kit_error_and_leaves_no_window() {
    QTemporaryDir dir;
    const QString path = dir.filePath("broken.jpg");
    QVERIFY(viewer_test::write_damaged_jpeg(path));
    const imaging::Image kit_view(path.toStdString(), imaging::kFormatJpeg);
    QVERIFY(!kit_view.is_valid());
    ViewerRun run;
    QVERIFY(run.start());
    run.prompts().open_answers.push_back(path);
    run.run_command(kCmdOpen);
    QCOMPARE(run.prompts().messages, QStringList{QString::fromStdString(kit_view.last_error())});
    QVERIFY(!run.prompts().messages.first().isEmpty());
    QCOMPARE(run.child_count(), 0);
    QVERIFY(run.app().documents().empty());
    // The path never reaches the recent-file list, which set_path_name fills only after a
    // successful open.
    QVERIFY(run.app().recent_files().files().isEmpty());
  }

  void missing_file_gets_the_framework_message() {
    QTemporaryDir dir;
    ViewerRun run;
    QVERIFY(run.start());
    QVERIFY(run.app().open_document_file(dir.filePath("gone.png")) == nullptr);
    run.settle();
    QCOMPARE(run.prompts().messages.size(), 1);
    // Only the end is compared because open_failure_text puts the full path before the words.
    QVERIFY(run.prompts().messages.first().endsWith("gone.png was not found."));
    QCOMPARE(run.child_count(), 0);
  }

  // Each row gives the source depth and the target name; the depth picks a PBM or a PNG source
  // below.
  void save_as_round_trips_data() {
    QTest::addColumn<int>("depth");
    QTest::addColumn<QString>("name");
    QTest::newRow("1-bit as G4 TIFF") << 1 << "page.tif";
    QTest::newRow("1-bit as PNG") << 1 << "page.png";
    QTest::newRow("1-bit as PBM") << 1 << "page.pbm";
    QTest::newRow("24-bit as PNG") << 24 << "photo.png";
    QTest::newRow("24-bit as BMP") << 24 << "photo.bmp";
  }
  void save_as_round_trips() {
    QFETCH(int, depth);
    QFETCH(QString, name);
    QTemporaryDir dir;
    const QString source = dir.filePath(depth == 1 ? "source.pbm" : "source.png");
    if (depth == 1) {
      QVERIFY(textpage::write_pbm(viewer_test::text_page(500, 400), source.toStdString()));
    } else {
      QVERIFY(viewer_test::write_colour_picture(source, 90, 70));
    }
    ViewerRun run;
    QVERIFY(run.start({source}));
    CKestrinDoc* doc = run.active_document();
    // Captured before Save As, so the comparison after rereading covers both the write and the
    // decode.
    const QImage before = viewer_test::rgb_pixels(*doc->image());

    const QString target = dir.filePath(name);
    run.prompts().save_answers.push_back(target);
    run.run_command(kCmdSaveAs);
    QVERIFY2(run.prompts().messages.isEmpty(), qPrintable(run.prompts().messages.join('\n')));
    // Save As moves the document to the new path: its title, its absolute path and the head of the
    // recent-file list all follow it.
    QCOMPARE(doc->title(), name);
    QCOMPARE(doc->path_name(), QFileInfo(target).absoluteFilePath());
    QCOMPARE(run.app().recent_files().files().first(), QFileInfo(target).absoluteFilePath());

    const imaging::Image reread(target.toStdString(), 0);
    QVERIFY2(reread.is_valid(), reread.last_error().c_str());
    QCOMPARE(reread.bits_per_pixel(), depth);
    QVERIFY(viewer_test::rgb_pixels(reread) == before);
    if (name.endsWith(".tif")) QCOMPARE(reread.source().tiff_compression, 4);
  }

  void save_on_an_untitled_document_asks_for_a_name() {
    QTemporaryDir dir;
    const QString source = dir.filePath("photo.png");
    QVERIFY(viewer_test::write_colour_picture(source, 60, 40));
    ViewerRun run;
    QVERIFY(run.start({source}));
    // The new Mono Image document is untitled and modified, and it is the active one.
    run.run_command(kCmdDecreaseColorDepth);
    CKestrinDoc* mono = run.active_document();
    QCOMPARE(mono->title(), QStringLiteral("Mono Image"));

    // Cancelled: nothing written, the document stays untitled.
    run.run_command(kCmdSave);
    // No save answer is queued, so the dialog gives no path. The name offered ends in .tif because
    // the image is 1 bit per pixel.
    QCOMPARE(run.prompts().suggested_save_names, QStringList{"Mono Image.tif"});
    QVERIFY(mono->path_name().isEmpty());
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"photo.png"});

    const QString target = dir.filePath("mono.tif");
    run.prompts().save_answers.push_back(target);
    run.run_command(kCmdSave);
    QCOMPARE(mono->title(), QStringLiteral("mono.tif"));
    const imaging::Image reread(target.toStdString(), 0);
    QVERIFY(reread.is_valid());
    QVERIFY(viewer_test::rgb_pixels(reread) == viewer_test::rgb_pixels(*mono->image()));

    // Saved once, Save asks no more and leaves the file as it is.
    const QDateTime written = QFileInfo(target).lastModified();
    run.run_command(kCmdSave);
    // Still two suggestions: the saved document has a path and is no longer modified, so
    // on_file_save neither opens the dialog nor writes.
    QCOMPARE(run.prompts().suggested_save_names.size(), 2);
    QCOMPARE(QFileInfo(target).lastModified(), written);
  }

  void save_as_dialog_offers_the_kit_formats() {
    // The suggested name's extension picks the selected filter. complete_save_path adds the
    // filter's extension only to a name without one, so page.pbm keeps its own.
    std::unique_ptr<QFileDialog> dialog = make_save_file_dialog(nullptr, QStringLiteral("Page Image.tif"));
    QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
    const QString tiff = dialog->selectedNameFilter();
    QVERIFY(tiff.startsWith(QStringLiteral("Tagged Image Format TIFF")));
    dialog = make_save_file_dialog(nullptr, QStringLiteral("/x/photo.png"));
    const QString png = dialog->selectedNameFilter();
    QVERIFY(png.startsWith(QStringLiteral("Portable Network Graphics PNG")));
    QCOMPARE(complete_save_path("/x/page", tiff), QStringLiteral("/x/page.tif"));
    QCOMPARE(complete_save_path("/x/page", png), QStringLiteral("/x/page.png"));
    QCOMPARE(complete_save_path("/x/page.pbm", tiff), QStringLiteral("/x/page.pbm"));
  }

  void a_failed_save_writes_nothing() {
    QTemporaryDir dir;
    const QString source = dir.filePath("photo.png");
    QVERIFY(viewer_test::write_colour_picture(source, 60, 40));
    ViewerRun run;
    QVERIFY(run.start({source}));
    CKestrinDoc* doc = run.active_document();
    // The folder does not exist, so the write fails: one message, no folder made, and the title
    // stays photo.png because the path is set only after a successful save.
    run.prompts().save_answers.push_back(dir.filePath("no-such-folder/out.png"));
    run.run_command(kCmdSaveAs);
    QCOMPARE(run.prompts().messages.size(), 1);
    QVERIFY(!QFileInfo::exists(dir.filePath("no-such-folder")));
    QCOMPARE(doc->title(), QStringLiteral("photo.png"));

    // An empty document has no image to write: a message, and no file at all.
    run.run_command(kCmdNew);
    run.prompts().save_answers.push_back(dir.filePath("empty.png"));
    run.run_command(kCmdSaveAs);
    // The second message is on_save_document's report that the document holds no image.
    QCOMPARE(run.prompts().messages.size(), 2);
    QVERIFY(!QFileInfo::exists(dir.filePath("empty.png")));
  }

  // Page Down and Page Up go through the pages of a multi-page TIFF; the status bar says which
  // page of how many, with its size, resolution and depth.
  void page_keys_go_through_a_multi_page_tiff() {
    QTemporaryDir dir;
    const QString path = dir.filePath("three pages.tif");
    // Each page of its own size and resolution, so that the one shown is known by them.
    const imaging::Image pages[] = {viewer_test::page_image(viewer_test::text_page(600, 400), 300),
                                    viewer_test::page_image(viewer_test::text_page(500, 700), 200),
                                    viewer_test::page_image(viewer_test::text_page(400, 300), 150)};
    std::string error;
    QVERIFY2(imaging::write_tiff_pages({&pages[0], &pages[1], &pages[2]}, path.toStdString(), {}, &error),
             error.c_str());
    ViewerRun run;
    QVERIFY(run.start({path}));
    CKestrinDoc* doc = run.active_document();
    QCOMPARE(doc->page_count(), 3);
    // The window's size before any page turn, checked again after the last step.
    const QSize frame_size = run.frame()->active_child()->size();
    // Each step presses a key, or none for Key_unknown, then expects the page index, the status
    // text, the pixels and the enabling of the two page commands. The fourth and seventh steps
    // press past the ends and expect no change.
    const struct {
      Qt::Key key;
      int page;
      const char* status;
    } steps[] = {
        {Qt::Key_unknown, 0, "600 x 400, 300 dpi, 1 bit, page 1 of 3"},
        {Qt::Key_PageDown, 1, "500 x 700, 200 dpi, 1 bit, page 2 of 3"},
        {Qt::Key_PageDown, 2, "400 x 300, 150 dpi, 1 bit, page 3 of 3"},
        {Qt::Key_PageDown, 2, "400 x 300, 150 dpi, 1 bit, page 3 of 3"},  // the last page stays
        {Qt::Key_PageUp, 1, "500 x 700, 200 dpi, 1 bit, page 2 of 3"},
        {Qt::Key_PageUp, 0, "600 x 400, 300 dpi, 1 bit, page 1 of 3"},
        {Qt::Key_PageUp, 0, "600 x 400, 300 dpi, 1 bit, page 1 of 3"},
    };
    for (const auto& step : steps) {
      if (step.key != Qt::Key_unknown) QTest::keyClick(run.frame()->active_child()->view(), step.key);
      run.settle();
      QCOMPARE(doc->page_index(), step.page);
      QCOMPARE(run.frame()->image_pane_text(), QString::fromLatin1(step.status));
      // The pixels shown must be those of the page written at that index, not merely a matching
      // status text.
      QVERIFY(viewer_test::rgb_pixels(*doc->image()) == viewer_test::rgb_pixels(pages[step.page]));
      QCOMPARE(run.command_enabled(kCmdPagePrevious), step.page > 0);
      QCOMPARE(run.command_enabled(kCmdPageNext), step.page < 2);
    }
    // Turning pages keeps the window as the user left it.
    QCOMPARE(run.frame()->active_child()->size(), frame_size);
    QVERIFY(run.prompts().messages.isEmpty());

    // A file of one page has nothing to turn to.
    const QString single = dir.filePath("one.pbm");
    QVERIFY(textpage::write_pbm(viewer_test::text_page(320, 240), single.toStdString()));
    QVERIFY(run.app().open_document_file(single) != nullptr);
    run.settle();
    // A PBM holds one page, so the count shown is 1 and both page commands are off.
    QCOMPARE(run.frame()->image_pane_text(), QStringLiteral("320 x 240, 96 dpi, 1 bit, page 1 of 1"));
    QVERIFY(!run.command_enabled(kCmdPageNext));
    QVERIFY(!run.command_enabled(kCmdPagePrevious));
  }

  // How a window is closed, and what the user answers to "Save changes to Page Image?".
  void closing_an_unsaved_image_asks_first_data() {
    // Columns: how the window is closed, the answer to the question as an int, whether the save
    // dialog gets a path, and whether the document closes and the file is written.
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("save_dialog_answered");
    QTest::addColumn<bool>("closed");
    QTest::addColumn<bool>("written");
    // The fourth row answers Save but leaves the save dialog unanswered: no file is written,
    // save_modified returns false, and the window stays.
    const struct {
      const char* how;
      viewer::SaveAnswer answer;
      bool save_dialog_answered;
      bool closed;
      bool written;
    } table[] = {
        {"window", SaveAnswer::kCancel, false, false, false},
        {"window", SaveAnswer::kDiscard, false, true, false},
        {"window", SaveAnswer::kSave, true, true, true},
        {"window", SaveAnswer::kSave, false, false, false},  // the save dialog cancelled
        {"File Close", SaveAnswer::kCancel, false, false, false},
        {"File Close", SaveAnswer::kSave, true, true, true},
        {"Exit", SaveAnswer::kCancel, false, false, false},
        {"Exit", SaveAnswer::kDiscard, false, true, false},
    };
    for (const auto& row : table) {
      // Row names carry the answer's numeric value, since several rows share the same way of
      // closing.
      QTest::addRow("%s, answer %d%s", row.how, int(row.answer), row.save_dialog_answered ? ", saved" : "")
          << QString::fromLatin1(row.how) << int(row.answer) << row.save_dialog_answered << row.closed
          << row.written;
    }
  }
  void closing_an_unsaved_image_asks_first() {
    QFETCH(QString, how);
    QFETCH(int, answer);
    QFETCH(bool, save_dialog_answered);
    QFETCH(bool, closed);
    QFETCH(bool, written);
    QTemporaryDir dir;
    const QString source = dir.filePath("photo.png");
    QVERIFY(viewer_test::write_colour_picture(source, 60, 40));
    ViewerRun run;
    QVERIFY(run.start({source}));
    run.run_command(kCmdDecreaseColorDepth);
    CKestrinDoc* mono = run.active_document();
    QCOMPARE(mono->title(), QStringLiteral("Mono Image"));
    // Two windows: the photo opened from the file and the untitled Mono Image made from it.
    QCOMPARE(run.child_count(), 2);

    const QString target = dir.filePath("mono.tif");
    // Answers are queued before the close so that the prompts can give them while the close runs.
    run.prompts().save_change_answers.push_back(SaveAnswer(answer));
    if (save_dialog_answered) run.prompts().save_answers.push_back(target);
    if (how == "window") {
      run.frame()->active_child()->close();
    } else {
      run.run_command(how == "Exit" ? kCmdExit : kCmdClose);
    }
    run.settle();
    // Asked once, about the unsaved image only (the opened file is on disk).
    QCOMPARE(run.prompts().save_change_questions, QStringList{"Mono Image"});
    const bool mono_open = std::find(run.app().documents().begin(), run.app().documents().end(), mono) !=
                           run.app().documents().end();
    QCOMPARE(mono_open, !closed);
    QCOMPARE(QFileInfo::exists(target), written);
    // Exit closes every window when the answer lets it, hiding the main frame; otherwise both
    // children stay. Closing one window or File Close affects only Mono Image and leaves the photo
    // open.
    if (how == "Exit") {
      QCOMPARE(run.frame()->isVisible(), !closed);
      QCOMPARE(run.child_count(), closed ? 0 : 2);
    } else {
      QCOMPARE(run.child_count(), closed ? 1 : 2);
    }
  }

  // Only the document's last window asks, and a document saved or opened from a file never does.
  void only_the_last_window_of_an_unsaved_image_asks() {
    QTemporaryDir dir;
    const QString source = dir.filePath("photo.png");
    QVERIFY(viewer_test::write_colour_picture(source, 60, 40));
    ViewerRun run;
    QVERIFY(run.start({source}));
    run.run_command(kCmdDecreaseColorDepth);
    CKestrinDoc* mono = run.active_document();
    // A second window on Mono Image: three children in all.
    run.run_command(kCmdWindowNew);
    QCOMPARE(run.child_count(), 3);
    QWidget* first_window = mono->views().front()->parentWidget();
    QWidget* second_window = mono->views().back()->parentWidget();
    // Closing a window that is not the document's last removes only its view, so no question is
    // asked.
    second_window->close();
    run.settle();
    QVERIFY(run.prompts().save_change_questions.isEmpty());
    QCOMPARE(run.child_count(), 2);
    // The last view's window brings the one question about Mono Image.
    first_window->close();
    run.settle();
    QCOMPARE(run.prompts().save_change_questions, QStringList{"Mono Image"});
    QCOMPARE(run.child_count(), 1);
    // The photo's window closes without a question, so the count stays at one.
    run.frame()->active_child()->close();
    run.settle();
    QCOMPARE(run.prompts().save_change_questions.size(), 1);
    QCOMPARE(run.child_count(), 0);
  }
};

ORVANE_VIEWER_TEST_MAIN(DocumentTest)
#include "kestrin_doc_test.moc"
