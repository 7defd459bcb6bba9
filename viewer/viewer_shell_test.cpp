// The viewer's shell driven through its real windows: start-up, menus, accelerators, tool
// bar, status bar, the open-file dialog, the recent-file list and the window commands.
#include <QAction>
#include <QApplication>
#include <QTimer>
#include <QComboBox>
#include <QFileSystemModel>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QListWidget>
#include <QRegularExpression>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>
#include <QToolBar>

#include "about_dialog.h"
#include "child_frame.h"
#include "commands.h"
#include "kestrin_view.h"
#include "kestrin_doc.h"
#include "main_frame.h"
#include "recent_files.h"
#include "user_prompts.h"
#include "viewer_test_support.h"
#include "window_list_dialog.h"

using namespace viewer;
using viewer_test::ViewerRun;

namespace {

// A menu item as the user sees it: its text, or "-" for a separator; disabled items end in
// " (grayed)" when that matters.
QStringList menu_items(QMenu* menu) {
  QStringList items;
  // A separator's text is empty, so it is shown as "-". Other texts keep their "&" mnemonic and
  // any "\t" shortcut part, which is why the expected lists include them.
  for (QAction* action : menu->actions()) items.append(action->isSeparator() ? QStringLiteral("-") : action->text());
  return items;
}

// Top-level menu titles in menu-bar order, mnemonics included.
QStringList menu_titles(QMenuBar* bar) {
  QStringList titles;
  for (QAction* action : bar->actions()) titles.append(action->text());
  return titles;
}

// Matches the exact title, "&" included; gives nullptr when no title matches.
QMenu* popup(QMenuBar* bar, const QString& title) {
  for (QAction* action : bar->actions()) {
    if (action->text() == title) return action->menu();
  }
  return nullptr;
}

// Writes a 400 by 300 text page as PBM into dir; gives an empty string when write_pbm reports
// failure.
QString write_page_file(const QTemporaryDir& dir, const QString& name) {
  const QString path = dir.filePath(name);
  return textpage::write_pbm(viewer_test::text_page(400, 300), path.toStdString()) ? path : QString();
}

}  // namespace

// A Qt Test class: each private slot is one test, and init() runs before each of them.
class ShellTest : public QObject {
  Q_OBJECT

 private slots:
  // Each test starts from an empty recent-file list.
  void init() { viewer_test::reset_settings(); }

  // With no file argument, the frame starts with the kIdrMainFrame menu set (three menus) and no
  // child window.
  void start_without_arguments_shows_menu_128_and_no_child() {
    ViewerRun run;
    QVERIFY(run.start());
    QVERIFY(run.frame()->isVisible());
    QCOMPARE(run.frame()->windowTitle(), QStringLiteral("Orvane DEMO"));
    QCOMPARE(run.child_count(), 0);
    QCOMPARE(run.frame()->current_menu(), int(kIdrMainFrame));
    QMenuBar* bar = run.frame()->menuBar();
    QCOMPARE(menu_titles(bar), (QStringList{"&File", "&View", "&Help"}));
    QCOMPARE(menu_items(popup(bar, "&File")),
             (QStringList{"&Open...\tCtrl+O", "-", "Recent File", "-", "E&xit"}));
    QCOMPARE(menu_items(popup(bar, "&View")), (QStringList{"&Toolbar", "&Status Bar"}));
    QCOMPARE(menu_items(popup(bar, "&Help")), (QStringList{"&About Orvane..."}));
    // The recent-file placeholder is grayed while the list is empty.
    QVERIFY(!run.command_enabled(kCmdRecentFileFirst));
  }

  // A path given at start-up opens one child and switches the frame to the kIdrDocument menu set
  // with seven menus.
  void start_with_an_image_path_opens_one_child_with_menu_129() {
    QTemporaryDir dir;
    const QString path = write_page_file(dir, "page.pbm");
    ViewerRun run;
    QVERIFY(run.start({path}));
    QCOMPARE(run.child_count(), 1);
    QCOMPARE(run.active_document()->title(), QStringLiteral("page.pbm"));
    QCOMPARE(run.frame()->windowTitle(), QStringLiteral("Orvane DEMO - page.pbm"));
    // Opened before the main frame was first shown, the child frame still fits the image.
    QCOMPARE(run.frame()->active_child()->widget()->size(), QSize(404, 304));
    QCOMPARE(run.frame()->current_menu(), int(kIdrDocument));
    QMenuBar* bar = run.frame()->menuBar();
    QCOMPARE(menu_titles(bar),
             (QStringList{"&File", "&Edit", "&View", "Color", "Page", "&Window", "&Help"}));
    // With one file opened the recent-file block holds it in place of the placeholder.
    QCOMPARE(menu_items(popup(bar, "&File")),
             (QStringList{"&Open...\tCtrl+O", "&Close", "&Save\tCtrl+S", "Save &As...", "-",
                          run.app().recent_files().menu_text(0), "-", "E&xit"}));
    QCOMPARE(menu_items(popup(bar, "&Edit")), (QStringList{"&Copy\tCtrl+C", "&Paste\tCtrl+V"}));
    // The zoom commands follow the original View items.
    QCOMPARE(menu_items(popup(bar, "&View")),
             (QStringList{"&Toolbar", "&Status Bar", "-", "Fit &Page", "Fit &Width", "&100 %\tCtrl+0",
                          "Zoom &In\tCtrl++", "Zoom &Out\tCtrl+-"}));
    QCOMPARE(menu_items(popup(bar, "Color")), (QStringList{"Decrease Color Depth"}));
    QCOMPARE(menu_items(popup(bar, "Page")),
             (QStringList{"Up side down correction", "Find orientation (all scripts)", "-",
                          "Pre&vious Page\tPage Up", "Ne&xt Page\tPage Down"}));
    QCOMPARE(menu_items(popup(bar, "&Window")),
             (QStringList{"&New Window", "&Cascade", "&Tile", "&Arrange Icons"}));

    // Closing the document brings back menu 128.
    run.run_command(kCmdClose);
    QCOMPARE(run.child_count(), 0);
    QCOMPARE(run.frame()->current_menu(), int(kIdrMainFrame));
    QCOMPARE(run.frame()->windowTitle(), QStringLiteral("Orvane DEMO"));
  }

  // A damaged JPEG on the command line makes start() fail after exactly one message, and no frame
  // is left.
  void a_command_line_file_that_cannot_be_opened_ends_start_up() {
    QTemporaryDir dir;
    const QString path = dir.filePath("broken.jpg");
    QVERIFY(viewer_test::write_damaged_jpeg(path));
    ViewerRun run;
    QVERIFY(!run.start({path}));
    QCOMPARE(run.prompts().messages.size(), 1);
    QVERIFY(run.frame() == nullptr);
  }

  // Accelerators must work both before any document is open and with focus inside a child.
  void accelerators_reach_their_commands_with_either_menu() {
    ViewerRun run;
    QVERIFY(run.start());
    // Ctrl+O asks for a file with no document open and with one open; Ctrl+N opens an empty
    // document.
    QTest::keyClick(run.frame(), Qt::Key_O, Qt::ControlModifier);
    QCOMPARE(run.prompts().open_dialogs, 1);
    QTest::keyClick(run.frame(), Qt::Key_N, Qt::ControlModifier);
    run.settle();
    QCOMPARE(run.child_count(), 1);
    QCOMPARE(run.active_document()->title(), QStringLiteral("OrvaneDEMO1"));
    QCOMPARE(run.frame()->current_menu(), int(kIdrDocument));
    // This time the key goes to the child's view, so the shortcut must still reach the frame's
    // Open action from inside a child.
    QTest::keyClick(run.frame()->active_child()->view(), Qt::Key_O, Qt::ControlModifier);
    QCOMPARE(run.prompts().open_dialogs, 2);
    // The whole accelerator table: keys and the command each one reaches.
    const struct {
      const char* keys;
      int command;
    } table[] = {
        {"Ctrl+N", kCmdNew},          {"Ctrl+O", kCmdOpen},        {"Ctrl+S", kCmdSave},
        {"Ctrl+P", kCmdPrint},        {"Ctrl+Z", kCmdUndo},        {"Ctrl+X", kCmdCut},
        {"Ctrl+C", kCmdCopy},         {"Ctrl+V", kCmdPaste},       {"Alt+Backspace", kCmdUndo},
        {"Shift+Del", kCmdCut},       {"Ctrl+Ins", kCmdCopy},      {"Shift+Ins", kCmdPaste},
        {"F6", kCmdNextPane},         {"Shift+F6", kCmdPreviousPane},
        {"Ctrl+0", kCmdZoomActualSize}, {"Ctrl++", kCmdZoomIn},   {"Ctrl+=", kCmdZoomIn},
        {"Ctrl+-", kCmdZoomOut},      {"PgUp", kCmdPagePrevious},  {"PgDown", kCmdPageNext},
    };
    // Every shortcut of every frame action must appear in the table with the same command. Ctrl+Z
    // and Alt+Backspace on the undo action count as two shortcuts and two rows.
    int bound = 0;
    for (QAction* action : run.frame()->actions()) {
      for (const QKeySequence& keys : action->shortcuts()) {
        ++bound;
        bool listed = false;
        for (const auto& row : table) {
          // A row counts only when both the key sequence and the action match, so a key bound to
          // the wrong command fails.
          if (keys == QKeySequence(QString::fromLatin1(row.keys)) &&
              action == run.frame()->action(row.command)) {
            listed = true;
          }
        }
        QVERIFY2(listed, qPrintable(keys.toString()));
      }
    }
    // The table has 20 rows, so exactly 20 shortcuts may be bound in total. An extra one on any
    // action fails here even if every listed key matched.
    QCOMPARE(bound, int(std::size(table)));
    // Commands without a handler stay disabled, so their keys do nothing.
    for (int id : {kCmdCut, kCmdCopy, kCmdPaste, kCmdUndo, kCmdNextPane}) {
      QVERIFY2(!run.command_enabled(id), qPrintable(QString::number(id)));
    }
    // Unlike next-pane, previous-pane is expected to be enabled.
    QVERIFY(run.command_enabled(kCmdPreviousPane));
  }

  void tool_bar_and_status_bar() {
    ViewerRun run;
    QVERIFY(run.start());
    QToolBar* bar = run.frame()->tool_bar();
    QList<int> layout;
    for (QAction* action : bar->actions()) {
      if (action->isSeparator()) {
        layout.append(0);
      } else {
        // A button's command id is read from the part of its object name after the first
        // underscore, and separators are recorded as 0. That gives one list to compare with the
        // expected layout.
        layout.append(action->objectName().section('_', 1).toInt());
        QVERIFY(!action->icon().isNull());
        // A non-empty widget shows that the button is laid out, not only that an icon is set.
        QCOMPARE(bar->widgetForAction(action)->size().isEmpty(), false);
      }
    }
    QCOMPARE(layout, (QList<int>{kCmdOpen, kCmdSave, 0, kCmdCut, kCmdCopy, kCmdPaste, 0, kCmdPrint, 0,
                                 kCmdZoomFitPage, kCmdZoomFitWidth, kCmdZoomActualSize, kCmdZoomIn,
                                 kCmdZoomOut, 0, kCmdAbout}));
    // The buttons use 16 by 16 pixel images.
    QCOMPARE(bar->iconSize(), QSize(16, 16));
    QCOMPARE(run.frame()->action(kCmdOpen)->toolTip(), QStringLiteral("Open"));

    // The first status pane is found by its object name and starts out reading "Ready".
    auto* ready = run.frame()->statusBar()->findChild<QLabel*>("message_pane");
    QVERIFY(ready != nullptr);
    QCOMPARE(ready->text(), QStringLiteral("Ready"));
    // The three keyboard indicators exist, and turning Caps on shows "CAP".
    for (int id : {kIdIndicatorCaps, kIdIndicatorNum, kIdIndicatorScroll}) QVERIFY(run.frame()->indicator(id) != nullptr);
    run.frame()->set_indicator(kIdIndicatorCaps, true);
    QCOMPARE(run.frame()->indicator(kIdIndicatorCaps)->text(), QStringLiteral("CAP"));

    // View / Toolbar and View / Status Bar hide and show the bars and carry check marks.
    QVERIFY(run.frame()->action(kCmdViewToolbar)->isChecked());
    // Each run toggles the bar and its check mark, so the second Toolbar command shows the bar
    // again.
    run.run_command(kCmdViewToolbar);
    QVERIFY(bar->isHidden());
    QVERIFY(!run.frame()->action(kCmdViewToolbar)->isChecked());
    run.run_command(kCmdViewStatusBar);
    QVERIFY(run.frame()->statusBar()->isHidden());
    QVERIFY(!run.frame()->action(kCmdViewStatusBar)->isChecked());
    run.run_command(kCmdViewToolbar);
    QVERIFY(!bar->isHidden());
  }

  // The open dialog is built directly, without starting the viewer.
  void open_dialog_has_its_title_and_filter_list() {
    QTemporaryDir dir;
    for (const char* name : {"a.tif", "B.TIFF", "c.png", "noext"}) {
      QFile file(dir.filePath(name));
      QVERIFY(file.open(QIODevice::WriteOnly));
    }
    std::unique_ptr<QFileDialog> dialog = make_open_file_dialog(nullptr);
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Open image file"));
    QCOMPARE(dialog->fileMode(), QFileDialog::ExistingFile);
    // "fileTypeCombo" is the non-native dialog's filter box. Its items equal the labels because
    // filter details are hidden.
    auto* types = dialog->findChild<QComboBox*>("fileTypeCombo");
    QVERIFY(types != nullptr);
    QStringList shown;
    for (int i = 0; i < types->count(); ++i) shown.append(types->itemText(i));
    QCOMPARE(shown, (QStringList{
                        "All Files (*.*)", "Windows Bitmap (*.bmp)", "JPEG - JFIF Compliant (*.jpg)",
                        "Tagged Image Format TIFF (*.tif;*.tiff)", "Portable Network Graphics PNG (*.png)",
                        "Truevision TARGA TGA (*.tga)", "ZSoft Paintbrush (*.pcx)", "Kodak Photo CD (*.pcd)",
                        "Portable Bitmap (*.pbm)", "Portable Graymap (*.pgm)", "Portable PixelMap (*.ppm)"}));
    QCOMPARE(types->currentIndex(), 0);
    // The filters match what their labels say, whatever the case of the extension.
    auto* model = dialog->findChild<QFileSystemModel*>();
    QVERIFY(model != nullptr);
    // "All Files" reaches the model as "*", so names without a full stop are listed too.
    QCOMPARE(model->nameFilters(), (QStringList{"*"}));
    // Index 3 is the TIFF entry; its two patterns reach the model as two filters.
    dialog->selectNameFilter(dialog->nameFilters().at(3));
    QCOMPARE(model->nameFilters(), (QStringList{"*.tif", "*.tiff"}));
    // Without CaseSensitive, "B.TIFF" matches "*.tiff".
    QVERIFY(!(model->filter() & QDir::CaseSensitive));
  }

  // Checks the about box's texts and the rough shape of its layout.
  void about_box() {
    AboutDialog about;
    QCOMPARE(about.windowTitle(), QStringLiteral("About "));
    auto* version = about.findChild<QLabel*>("version");
    QVERIFY(version != nullptr);
    QCOMPARE(version->text(), QStringLiteral("Orvane Demo Version 1.0"));
    auto* ok = about.findChild<QPushButton*>();
    QVERIFY(ok != nullptr);
    QCOMPARE(ok->text(), QStringLiteral("OK"));
    QVERIFY(ok->isDefault());
    // 243 by 62 dialog units: about four times as wide as high, the button top right.
    const double aspect = double(about.width()) / about.height();
    QVERIFY2(aspect > 3.0 && aspect < 5.5, qPrintable(QString::number(aspect)));
    // The OK button lies inside the dialog's right third.
    QVERIFY(ok->geometry().right() < about.width() && ok->geometry().left() > about.width() * 2 / 3);
    // The version label must end left of the button, with up to 5 pixels of overlap allowed.
    QVERIFY(version->geometry().right() < ok->geometry().left() + 5);
  }

  // Five files are opened, but the list keeps only four, newest first; paths[0] falls off.
  void recent_files_keep_four_in_the_settings_and_reopen() {
    QTemporaryDir dir;
    QStringList paths;
    for (int i = 0; i < 5; ++i) paths.append(write_page_file(dir, QStringLiteral("page%1.pbm").arg(i)));
    {
      ViewerRun run;
      QVERIFY(run.start());
      for (const QString& path : paths) QVERIFY(run.app().open_document_file(path) != nullptr);
      run.settle();
      QCOMPARE(run.app().recent_files().files(),
               (QStringList{paths[4], paths[3], paths[2], paths[1]}));
      QMenu* file = popup(run.frame()->menuBar(), "&File");
      // The menu text is "&1 " followed by the newest path as abbreviate_path shortens it with a
      // limit of 30.
      QVERIFY(menu_items(file).contains(QStringLiteral("&1 ") + abbreviate_path(paths[4], 30)));
    }
    // Stored under the framework's key and read back by the next start.
    QSettings settings(QStringLiteral("Local AppWizard-Generated Applications"), QStringLiteral("OrvaneDemo"));
    QCOMPARE(settings.value("Recent File List/File1").toString(), paths[4]);
    QCOMPARE(settings.value("Recent File List/File4").toString(), paths[1]);
    QVERIFY(!settings.contains("Recent File List/File5"));

    ViewerRun run;
    QVERIFY(run.start());
    QCOMPARE(run.app().recent_files().size(), 4);
    // Entry 2 opens its file; a file that went away is dropped from the list instead.
    run.run_command(kCmdRecentFileFirst + 1);
    QCOMPARE(run.child_count(), 1);
    QCOMPARE(run.active_document()->path_name(), paths[3]);
    // paths[2] is the third entry. Once its file is gone, choosing it opens nothing, removes it
    // from the list and shows one message; the child count stays at 1.
    QVERIFY(QFile::remove(paths[2]));
    run.run_command(kCmdRecentFileFirst + 2);
    QCOMPARE(run.child_count(), 1);
    QVERIFY(!run.app().recent_files().files().contains(paths[2]));
    QCOMPARE(run.prompts().messages.size(), 1);
  }

  // Opening a path already open returns the same document and activates its child instead of
  // adding a third.
  void opening_an_open_file_again_activates_its_window() {
    QTemporaryDir dir;
    const QString first = write_page_file(dir, "one.pbm");
    const QString second = write_page_file(dir, "two.pbm");
    ViewerRun run;
    QVERIFY(run.start());
    viewer::CKestrinDoc* doc = run.app().open_document_file(first);
    run.app().open_document_file(second);
    run.settle();
    QCOMPARE(run.app().open_document_file(first), doc);
    run.settle();
    QCOMPARE(run.child_count(), 2);
    QCOMPARE(run.active_document(), doc);
  }

  // Window commands act on the MDI area's children, and closing one view does not close a document
  // that has another.
  void window_commands_work_on_the_child_frames() {
    QTemporaryDir dir;
    const QString path = write_page_file(dir, "page.pbm");
    ViewerRun run;
    QVERIFY(run.start({path}));
    viewer::CKestrinDoc* doc = run.active_document();
    // New Window adds a second view of the same document, and the two child titles gain ":1" and
    // ":2".
    run.run_command(kCmdWindowNew);
    QCOMPARE(run.child_count(), 2);
    QCOMPARE(doc->views().size(), size_t(2));
    QStringList titles;
    for (QMdiSubWindow* window : run.frame()->mdi_area()->subWindowList(QMdiArea::CreationOrder)) titles.append(window->windowTitle());
    QCOMPARE(titles, (QStringList{"page.pbm:1", "page.pbm:2"}));
    // The Window menu ends with the list of windows, the active one checked.
    QMenu* window_menu = popup(run.frame()->menuBar(), "&Window");
    // The test emits aboutToShow by hand, because the window list is expected to be filled then.
    emit window_menu->aboutToShow();
    QCOMPARE(menu_items(window_menu), (QStringList{"&New Window", "&Cascade", "&Tile", "&Arrange Icons", "-",
                                                   "&1 page.pbm:1", "&2 page.pbm:2"}));
    // The last entry, "&2 page.pbm:2", is checked because that child was created last and is
    // active.
    QVERIFY(window_menu->actions().last()->isChecked());
    // Index 5 is "&1 page.pbm:1", the first entry after the separator.
    window_menu->actions().at(5)->trigger();
    QCOMPARE(run.frame()->active_child()->windowTitle(), QStringLiteral("page.pbm:1"));

    run.run_command(kCmdWindowTile);
    const QList<QMdiSubWindow*> windows = run.frame()->mdi_area()->subWindowList();
    // Tiled windows must not overlap; cascaded ones overlap but start at different points.
    QVERIFY(!windows[0]->geometry().intersects(windows[1]->geometry()));
    run.run_command(kCmdWindowCascade);
    QVERIFY(windows[0]->geometry().intersects(windows[1]->geometry()));
    QVERIFY(windows[0]->pos() != windows[1]->pos());

    windows[0]->showMinimized();
    windows[1]->showMinimized();
    run.settle();
    run.run_command(kCmdWindowArrange);
    const int bottom = run.frame()->mdi_area()->viewport()->height();
    // QRect::bottom() is top + height - 1, so a minimised window sitting on the viewport's lower
    // edge has bottom == height - 1.
    for (QMdiSubWindow* window : windows) QCOMPARE(window->geometry().bottom(), bottom - 1);
    QVERIFY(windows[0]->geometry().left() != windows[1]->geometry().left());

    // Closing one window keeps the document; closing the other closes it.
    windows[0]->close();
    run.settle();
    // One view remains, so the document stays open and its title drops the ":n" suffix.
    QCOMPARE(run.app().documents().size(), size_t(1));
    QCOMPARE(run.active_document()->title(), QStringLiteral("page.pbm"));
    windows[1]->close();
    run.settle();
    QVERIFY(run.app().documents().empty());
    QCOMPARE(run.frame()->current_menu(), int(kIdrMainFrame));
  }

  // Maximised or not, the main window has one title: the program's and the active window's.
  void a_maximised_window_gives_one_title() {
    QTemporaryDir dir;
    ViewerRun run;
    QVERIFY(run.start({write_page_file(dir, "small.pbm")}));
    QVERIFY(run.app().open_document_file(write_page_file(dir, "other.pbm")) != nullptr);
    run.settle();
    QCOMPARE(run.frame()->windowTitle(), QStringLiteral("Orvane DEMO - other.pbm"));
    run.frame()->active_child()->showMaximized();
    run.settle();
    QVERIFY(run.frame()->active_child()->isMaximized());
    QCOMPARE(run.frame()->windowTitle(), QStringLiteral("Orvane DEMO - other.pbm"));
    // Another window comes up maximised in its place.
    QMdiSubWindow* first = run.frame()->mdi_area()->subWindowList(QMdiArea::CreationOrder).first();
    // Activating the other child while one is maximised brings the new one up maximised, and the
    // main title must follow it.
    run.frame()->mdi_area()->setActiveSubWindow(first);
    run.settle();
    QCOMPARE(run.frame()->windowTitle(), QStringLiteral("Orvane DEMO - small.pbm"));
    // Restoring to normal size must not change the title either.
    run.frame()->active_child()->showNormal();
    run.settle();
    QCOMPARE(run.frame()->windowTitle(), QStringLiteral("Orvane DEMO - small.pbm"));
  }

  // Cascade keeps the windows large enough to work in, each a step down and right of the one
  // under it, all within the area, and brings a maximised window back among them.
  void cascade_keeps_useful_window_sizes() {
    QTemporaryDir dir;
    ViewerRun run;
    QVERIFY(run.start({write_page_file(dir, "page.pbm")}));
    run.run_command(kCmdWindowNew);
    run.run_command(kCmdWindowNew);
    // One window is maximised before Cascade; the loop below checks that none stays maximised.
    run.frame()->active_child()->showMaximized();
    run.settle();
    run.run_command(kCmdWindowCascade);
    const QSize space = run.frame()->mdi_area()->viewport()->size();
    // StackingOrder lists the bottom window first, so each later one must sit one equal diagonal
    // step from the one before.
    const QList<QMdiSubWindow*> windows = run.frame()->mdi_area()->subWindowList(QMdiArea::StackingOrder);
    QCOMPARE(windows.size(), 3);
    for (int i = 0; i < windows.size(); ++i) {
      const QRect r = windows[i]->geometry();
      QVERIFY(!windows[i]->isMaximized());
      // Each window must be at least two thirds of the viewport in both directions: a 900 by 600
      // viewport needs 600 by 400.
      QVERIFY2(r.width() >= space.width() * 2 / 3 && r.height() >= space.height() * 2 / 3,
               qPrintable(QStringLiteral("%1x%2 in %3x%4").arg(r.width()).arg(r.height()).arg(space.width()).arg(space.height())));
      QVERIFY(QRect(QPoint(0, 0), space).contains(r));
      if (i > 0) {
        const QPoint step = r.topLeft() - windows[i - 1]->geometry().topLeft();
        QVERIFY(step.x() > 0 && step.x() == step.y());
      }
    }
    // The bottom window of the cascade starts at the viewport's top-left corner.
    QCOMPARE(windows.first()->pos(), QPoint(0, 0));
  }

  // Past nine windows the Window menu ends with "More Windows...", which lists them all.
  void more_windows_lists_every_window() {
    QTemporaryDir dir;
    ViewerRun run;
    QVERIFY(run.start({write_page_file(dir, "page.pbm")}));
    QMenu* window_menu = popup(run.frame()->menuBar(), "&Window");
    // From 2 to 10 windows, the menu numbers at most nine entries and shows "More Windows..." only
    // at ten.
    for (int count = 2; count <= 10; ++count) {
      run.run_command(kCmdWindowNew);
      QCOMPARE(run.child_count(), count);
      emit window_menu->aboutToShow();
      const QStringList items = menu_items(window_menu);
      QCOMPARE(items.contains(QStringLiteral("&More Windows...")), count > 9);
      QCOMPARE(run.command_enabled(kCmdWindowMore), count > 9);
      // Counts the entries "&1 page.pbm:" through "&9 page.pbm:"; with 10 windows this is min(10,
      // 9) = 9.
      QCOMPARE(items.filter(QRegularExpression("^&[1-9] page.pbm:")).size(), std::min(count, 9));
    }
    QCOMPARE(menu_items(window_menu).last(), QStringLiteral("&More Windows..."));
    // Rows are zero-based, so answer 9 picks the tenth window, "page.pbm:10".
    run.prompts().window_answers.push_back(9);
    run.run_command(kCmdWindowMore);
    // The prompt recorded the titles it was given, which must be all ten in creation order.
    QCOMPARE(run.prompts().window_lists.size(), 1);
    QStringList expected;
    for (int i = 1; i <= 10; ++i) expected.append(QStringLiteral("page.pbm:%1").arg(i));
    QCOMPARE(run.prompts().window_lists.first(), expected);
    QCOMPARE(run.frame()->active_child()->windowTitle(), QStringLiteral("page.pbm:10"));
    // Row 2 is "page.pbm:3".
    run.prompts().window_answers.push_back(2);
    run.run_command(kCmdWindowMore);
    QCOMPARE(run.frame()->active_child()->windowTitle(), QStringLiteral("page.pbm:3"));
    // Cancelled, the active window stays.
    run.run_command(kCmdWindowMore);
    QCOMPARE(run.frame()->active_child()->windowTitle(), QStringLiteral("page.pbm:3"));

    // The dialog itself: every title, the active one selected, the choice read back.
    WindowListDialog dialog(expected, 2);
    QCOMPARE(dialog.list()->count(), 10);
    QCOMPARE(dialog.list()->item(9)->text(), QStringLiteral("page.pbm:10"));
    QCOMPARE(dialog.chosen(), 2);
    dialog.list()->setCurrentRow(7);
    QCOMPARE(dialog.chosen(), 7);
  }

  // Choosing an already open file through Open must restore its minimised child and activate it,
  // without adding a child.
  void opening_a_minimised_document_again_restores_it() {
    QTemporaryDir dir;
    const QString path = write_page_file(dir, "page.pbm");
    ViewerRun run;
    QVERIFY(run.start({path}));
    QMdiSubWindow* window = run.frame()->active_child();
    QVERIFY(run.app().open_document_file(write_page_file(dir, "other.pbm")) != nullptr);
    window->showMinimized();
    run.settle();
    // The queued path is what the Open prompt answers.
    run.prompts().open_answers.push_back(path);
    run.run_command(kCmdOpen);
    QCOMPARE(run.child_count(), 2);
    QVERIFY(!window->isMinimized());
    QCOMPARE(run.frame()->active_child(), window);
  }

  // The first child sits at (0, 0) and each later one further right. After all are closed,
  // placement starts over: d lands at (0, 0) and e where b was.
  void new_windows_start_from_the_top_left_again_after_all_closed() {
    QTemporaryDir dir;
    ViewerRun run;
    QVERIFY(run.start());
    QList<QPoint> places;
    for (const char* name : {"a.pbm", "b.pbm", "c.pbm"}) {
      QVERIFY(run.app().open_document_file(write_page_file(dir, name)) != nullptr);
      run.settle();
      places.append(run.frame()->active_child()->pos());
    }
    QCOMPARE(places[0], QPoint(0, 0));
    QVERIFY(places[1].x() > 0 && places[2].x() > places[1].x());
    run.app().close_all_documents();
    run.settle();
    QCOMPARE(run.child_count(), 0);
    QVERIFY(run.app().open_document_file(write_page_file(dir, "d.pbm")) != nullptr);
    run.settle();
    QCOMPARE(run.frame()->active_child()->pos(), QPoint(0, 0));
    QVERIFY(run.app().open_document_file(write_page_file(dir, "e.pbm")) != nullptr);
    run.settle();
    QCOMPARE(run.frame()->active_child()->pos(), places[1]);
  }

  // A message of one word still makes a box wide enough for its caption and title buttons.
  void message_boxes_are_wide_enough_for_their_caption() {
    for (const char* text : {"x", "The page library ran out of memory."}) {
      // Checked with a one-character text and with a longer one; both boxes must have room for the
      // caption.
      std::unique_ptr<QMessageBox> box = make_message_box(nullptr, QString::fromLatin1(text), QMessageBox::Ok);
      QCOMPARE(box->windowTitle(), QStringLiteral("Orvane DEMO"));
      box->show();
      // The width is read only once the window is exposed and laid out.
      QVERIFY(QTest::qWaitForWindowExposed(box.get()));
      QFont bold = QApplication::font();
      bold.setBold(true);
      const int caption = QFontMetrics(bold).horizontalAdvance(box->windowTitle());
      // Room for the caption, the window's icon and three title bar buttons.
      QVERIFY2(box->width() >= caption + 100, qPrintable(QStringLiteral("%1 for %2").arg(box->width()).arg(caption)));
      box->close();
    }
  }

  // Each of these commands must open the expected modal dialog class, and closing it must leave
  // the document open.
  void dialog_commands_show_their_dialogs() {
    QTemporaryDir dir;
    ViewerRun run;
    QVERIFY(run.start({write_page_file(dir, "page.pbm")}));
    const struct {
      int command;
      const char* dialog;
    } table[] = {
        {kCmdAbout, "viewer::AboutDialog"},
        {kCmdPrintSetup, "QPageSetupDialog"},
        {kCmdPrint, "QPrintDialog"},
        {kCmdPrintPreview, "QPrintPreviewDialog"},
    };
    for (const auto& row : table) {
      QString shown;
      // Closes the modal dialog once it is up, noting which one it was.
      QTimer poll;
      connect(&poll, &QTimer::timeout, [&] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
          shown = QString::fromLatin1(modal->metaObject()->className());
          if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
        }
      });
      poll.start(20);
      run.run_command(row.command);
      QCOMPARE(shown, QString::fromLatin1(row.dialog));
    }
    // Rejecting the dialogs leaves the one child open.
    QCOMPARE(run.child_count(), 1);
  }

  // With no document open, document-bound commands are disabled and the rest stay enabled.
  void commands_follow_their_enabling_rules_without_a_document() {
    ViewerRun run;
    QVERIFY(run.start());
    const struct {
      int command;
      bool enabled;
    } table[] = {
        {kCmdNew, true},        {kCmdOpen, true},         {kCmdClose, false},        {kCmdSave, false},
        {kCmdSaveAs, false},    {kCmdPrint, false},       {kCmdPrintSetup, true},    {kCmdAbout, true},
        {kCmdExit, true},       {kCmdWindowNew, false},   {kCmdWindowTile, false},   {kCmdViewToolbar, true},
        {kCmdDecreaseColorDepth, false}, {kCmdUpSideDownCorrection, false}, {kCmdFindOrientation, false},
    };
    // On failure the message names the command id.
    for (const auto& row : table) QVERIFY2(run.command_enabled(row.command) == row.enabled, qPrintable(QString::number(row.command)));
  }

  // Exit must close every document, both the opened file and the new one, and hide the frame.
  void exit_closes_every_document() {
    QTemporaryDir dir;
    ViewerRun run;
    QVERIFY(run.start({write_page_file(dir, "page.pbm")}));
    run.run_command(kCmdNew);
    QCOMPARE(run.app().documents().size(), size_t(2));
    run.run_command(kCmdExit);
    QVERIFY(!run.frame()->isVisible());
    QVERIFY(run.app().documents().empty());
    QCOMPARE(run.child_count(), 0);
  }
};

// ShellTest is declared with Q_OBJECT in a .cpp file, so the moc output is included after it.
ORVANE_VIEWER_TEST_MAIN(ShellTest)
#include "viewer_shell_test.moc"
