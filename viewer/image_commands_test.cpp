// The image commands through the real windows: enabling, one new window each, the source
// left alone, the kit's reduction rule, the page library's correction of pages of real text,
// and "Find orientation (all scripts)" with the tool's combined decision.
#include <dlfcn.h>

#include <QAction>
#include <QFileInfo>
#include <QMdiArea>
#include <QRegularExpression>
#include <QScrollBar>

#include "commands.h"
#include "image_commands.h"
#include "child_frame.h"
#include "kestrin_doc.h"
#include "kestrin_view.h"
#include "main_frame.h"
#include "orvane.h"
#include "page_orientation.h"
#include "viewer_test_support.h"

Q_DECLARE_METATYPE(imaging::Rgb)

using namespace viewer;
using viewer_test::ViewerRun;

namespace {

// Opens image as a document of its own and returns it (active).
CKestrinDoc* open_image(ViewerRun& run, const imaging::Image& image, const QString& title) {
  return run.app().open_untitled_with_image(std::make_unique<imaging::Image>(image), title);
}

// The active window shows its whole page, reduced to fit: the result is seen at a glance.
void verify_whole_page_shown(ViewerRun& run) {
  CKestrinView* view = run.frame()->active_child()->view();
  QCOMPARE(view->zoom_mode(), ZoomMode::kFitPage);
  QVERIFY2(view->zoom() < 1.0, qPrintable(QString::number(view->zoom())));
  QCOMPARE(view->horizontalScrollBar()->maximum(), 0);
  QCOMPARE(view->verticalScrollBar()->maximum(), 0);
  const QSize room = view->viewport()->size();
  QVERIFY(view->total_size().width() >= room.width() - 1 || view->total_size().height() >= room.height() - 1);
}

imaging::Image grey_steps() {
  // A 24-bit picture with grey levels around the threshold and two colours.
  imaging::Image image;
  image.create(6, 2, 24);
  const imaging::Rgb colours[] = {{127, 127, 127}, {128, 128, 128}, {0, 0, 0},
                                  {255, 255, 255}, {200, 100, 82}, {200, 100, 84}};
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 6; ++x) {
      uint8_t* pixel = image.row(y) + x * 3;
      pixel[0] = colours[x].blue;
      pixel[1] = colours[x].green;
      pixel[2] = colours[x].red;
    }
  }
  image.set_resolution(150, 150);
  return image;
}

}  // namespace

class ImageCommandsTest : public QObject {
  Q_OBJECT

 private slots:
  void init() { viewer_test::reset_settings(); }

  void commands_are_enabled_by_the_image_depth() {
    ViewerRun run;
    QVERIFY(run.start());
    open_image(run, viewer_test::page_image(viewer_test::text_page(300, 200)), "one bit");
    QVERIFY(!run.command_enabled(kCmdDecreaseColorDepth));
    QVERIFY(run.command_enabled(kCmdUpSideDownCorrection));
    QVERIFY(run.command_enabled(kCmdFindOrientation));
    open_image(run, grey_steps(), "colour");
    QVERIFY(run.command_enabled(kCmdDecreaseColorDepth));
    QVERIFY(!run.command_enabled(kCmdUpSideDownCorrection));
    // The combined decision reads any page, reduced to 1 bit as the tool does.
    QVERIFY(run.command_enabled(kCmdFindOrientation));
    // A document whose image is replaced re-evaluates the commands at once.
    run.active_document()->set_image(
        std::make_unique<imaging::Image>(viewer_test::page_image(viewer_test::text_page(300, 200))));
    QVERIFY(!run.frame()->action(kCmdDecreaseColorDepth)->isEnabled());
    QVERIFY(run.frame()->action(kCmdUpSideDownCorrection)->isEnabled());
    run.run_command(kCmdNew);
    QVERIFY(run.active_document()->image() == nullptr);
    QVERIFY(!run.command_enabled(kCmdDecreaseColorDepth));
    QVERIFY(!run.command_enabled(kCmdUpSideDownCorrection));
    QVERIFY(!run.command_enabled(kCmdFindOrientation));
  }

  void decrease_color_depth_opens_mono_image_and_leaves_the_source() {
    ViewerRun run;
    QVERIFY(run.start());
    const imaging::Image source = grey_steps();
    CKestrinDoc* doc = open_image(run, source, "colour");
    run.run_command(kCmdDecreaseColorDepth);
    QCOMPARE(run.child_count(), 2);
    CKestrinDoc* mono = run.active_document();
    QVERIFY(mono != doc);
    QCOMPARE(mono->title(), QStringLiteral("Mono Image"));
    const imaging::Image* image = mono->image();
    QCOMPARE(image->bits_per_pixel(), 1);
    QCOMPARE(image->palette_color(0), (imaging::Rgb{0, 0, 0}));
    QCOMPARE(image->palette_color(1), (imaging::Rgb{255, 255, 255}));
    QCOMPARE(image->x_resolution(), 150);
    // Black exactly when red + green + blue <= 382.
    const bool black[] = {true, false, true, false, true, false};
    for (int x = 0; x < 6; ++x) QCOMPARE(image->pixel_color(x, 1) == (imaging::Rgb{0, 0, 0}), black[x]);
    // The source is as it was, and the new 1-bit document can only be corrected.
    QVERIFY(viewer_test::rgb_pixels(*doc->image()) == viewer_test::rgb_pixels(source));
    QCOMPARE(doc->image()->bits_per_pixel(), 24);
    QVERIFY(!run.command_enabled(kCmdDecreaseColorDepth));
    QVERIFY(run.command_enabled(kCmdUpSideDownCorrection));
  }

  // Scanners store 1-bit pages with palettes of their own: the library reads the 0 bits as
  // ink only when entry 0 is exactly black, so a near-black entry 0 must not reach it.
  void correction_turns_an_upside_down_page_and_copies_an_upright_one_data() {
    QTest::addColumn<bool>("upside_down");
    QTest::addColumn<imaging::Rgb>("ink");    // palette entry 0: the 0 bits are ink
    QTest::addColumn<imaging::Rgb>("paper");  // palette entry 1
    const imaging::Rgb black{0, 0, 0}, white{255, 255, 255};
    QTest::newRow("upside down") << true << black << white;
    QTest::newRow("upright") << false << black << white;
    QTest::newRow("upside down, near-black ink") << true << imaging::Rgb{1, 1, 1} << white;
    QTest::newRow("upright, near-black ink") << false << imaging::Rgb{1, 1, 1} << white;
    QTest::newRow("upside down, grey scan") << true << imaging::Rgb{24, 20, 16}
                                            << imaging::Rgb{240, 236, 228};
  }
  void correction_turns_an_upside_down_page_and_copies_an_upright_one() {
    QFETCH(bool, upside_down);
    QFETCH(imaging::Rgb, ink);
    QFETCH(imaging::Rgb, paper);
    const textpage::BilevelPage upright = viewer_test::text_page(1600, 1200);
    QVERIFY(upright.ink_count() > 0);
    const textpage::BilevelPage scanned = upside_down ? textpage::turn_half(upright) : upright;
    imaging::Image source = viewer_test::page_image(scanned, 300);
    source.set_palette({ink, paper});
    imaging::Image upright_image = viewer_test::page_image(upright);
    upright_image.set_palette({ink, paper});

    ViewerRun run;
    QVERIFY(run.start());
    CKestrinDoc* doc = open_image(run, source, "scan");
    run.run_command(kCmdUpSideDownCorrection);
    QVERIFY2(run.prompts().messages.isEmpty(), qPrintable(run.prompts().messages.join('\n')));
    QCOMPARE(run.child_count(), 2);
    CKestrinDoc* page = run.active_document();
    QCOMPARE(page->title(), QStringLiteral("Page Image"));
    QVERIFY(page != doc);
    // Either way the result is the upright page, pixel for pixel.
    QVERIFY(viewer_test::rgb_pixels(*page->image()) == viewer_test::rgb_pixels(upright_image));
    QCOMPARE(page->image()->bits_per_pixel(), 1);
    QCOMPARE(page->image()->x_resolution(), 300);
    QVERIFY(viewer_test::rgb_pixels(*doc->image()) == viewer_test::rgb_pixels(source));
    verify_whole_page_shown(run);
    // The page the command was given stays at its own zoom.
    QCOMPARE(doc->views().front()->zoom(), 1.0);

    // A second use opens one more window.
    run.frame()->mdi_area()->setActiveSubWindow(run.frame()->mdi_area()->subWindowList().first());
    run.run_command(kCmdUpSideDownCorrection);
    QCOMPARE(run.child_count(), 3);
  }

  void a_page_without_text_is_reported_and_opens_nothing() {
    textpage::BilevelPage blank;
    blank.width = 200;
    blank.height = 100;
    blank.stride = 32;
    blank.bits.assign(size_t(blank.stride) * blank.height, 0);
    ViewerRun run;
    QVERIFY(run.start());
    open_image(run, viewer_test::page_image(blank), "blank");
    run.run_command(kCmdUpSideDownCorrection);
    QCOMPARE(run.child_count(), 1);
    QCOMPARE(run.prompts().messages, QStringList{page_library_status_text(4)});
  }

  // The new command's static copy of the core must not take the exports' place: "Up side
  // down correction" still runs the library the program loads.
  void the_exports_still_come_from_the_shared_library() {
    Dl_info info{};
    QVERIFY(dladdr(reinterpret_cast<void*>(&Orvane_Run), &info) != 0);
    QVERIFY2(QFileInfo(QString::fromLocal8Bit(info.dli_fname)).fileName().startsWith("liborvane"),
             info.dli_fname);
  }

  // Each row: the page handed over and what the command must do with it.
  void find_orientation_turns_only_an_upside_down_page_data() {
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("verdict");
    QTest::addColumn<bool>("opens_page_image");
    QTest::newRow("upside down") << "turned" << "upside down" << true;
    QTest::newRow("upright") << "upright" << "upright" << false;
    QTest::newRow("upside down, as 24-bit colour") << "turned colour" << "upside down" << true;
    QTest::newRow("blank") << "blank" << "none" << false;
  }
  void find_orientation_turns_only_an_upside_down_page() {
    QFETCH(QString, page);
    QFETCH(QString, verdict);
    QFETCH(bool, opens_page_image);
    const textpage::BilevelPage upright = viewer_test::text_page(1600, 1200);
    QVERIFY(upright.ink_count() > 0);
    textpage::BilevelPage scanned = page.startsWith("turned") ? textpage::turn_half(upright) : upright;
    if (page == "blank") std::fill(scanned.bits.begin(), scanned.bits.end(), uint8_t{0});
    imaging::Image source = viewer_test::page_image(scanned, 300);
    if (page.endsWith("colour")) {
      // Black and white pixels of 24 bits: reduced again they are the same page.
      imaging::Image colour;
      QVERIFY(colour.create(source.width(), source.height(), 24));
      for (int y = 0; y < source.height(); ++y) {
        for (int x = 0; x < source.width(); ++x) {
          const imaging::Rgb c = source.pixel_color(x, y);
          uint8_t* pixel = colour.row(y) + x * 3;
          pixel[0] = c.blue;
          pixel[1] = c.green;
          pixel[2] = c.red;
        }
      }
      colour.set_resolution(300, 300);
      source = colour;
    }

    ViewerRun run;
    QVERIFY(run.start());
    CKestrinDoc* doc = open_image(run, source, "scan");
    run.run_command(kCmdFindOrientation);
    QVERIFY2(run.prompts().messages.isEmpty(), qPrintable(run.prompts().messages.join('\n')));
    const QString status = run.frame()->message_text();
    QVERIFY2(status.startsWith(QStringLiteral("Orientation: %1").arg(verdict)), qPrintable(status));
    if (verdict == "none") {
      QVERIFY2(status.contains("left as it is"), qPrintable(status));
    } else {
      // What decided and how sure it is.
      QVERIFY2(status.contains(QRegularExpression("decided by (library|cues|model), [a-z' ]+, "
                                                  "confidence 0\\.\\d{3}")),
               qPrintable(status));
    }
    QCOMPARE(run.child_count(), opens_page_image ? 2 : 1);
    QVERIFY(viewer_test::rgb_pixels(*doc->image()) == viewer_test::rgb_pixels(source));
    if (opens_page_image) {
      CKestrinDoc* turned = run.active_document();
      QVERIFY(turned != doc);
      QCOMPARE(turned->title(), QStringLiteral("Page Image"));
      QVERIFY(turned->is_modified());
      QCOMPARE(turned->image()->bits_per_pixel(), source.bits_per_pixel());
      QCOMPARE(turned->image()->x_resolution(), 300);
      QVERIFY(viewer_test::rgb_pixels(*turned->image()) == viewer_test::rgb_pixels(viewer_test::page_image(upright)));
      verify_whole_page_shown(run);
    } else {
      QCOMPARE(run.active_document(), doc);
    }
  }

  // The sentence of a page without a verdict says why, and never claims a turn.
  void a_finding_without_verdict_says_why() {
    const struct {
      int32_t status;
      int32_t reason;
      const char* why;
    } table[] = {
        {4, 0, "no text line"},
        {1, 0, "memory ran out"},
        {0, 1, "too few marks"},
        {0, 2, "the cues disagree"},
    };
    for (const auto& row : table) {
      OrientationFinding finding;
      finding.status = row.status;
      finding.reason = row.reason;
      const QString text = finding_status_text(finding);
      QVERIFY2(text.startsWith("Orientation: none (") && text.contains(row.why) &&
                   text.endsWith("the page is left as it is."),
               qPrintable(text));
    }
  }

  // A page the letters' shapes decided says so, with their confidence.
  void a_finding_of_the_letters_says_so() {
    OrientationFinding finding;
    finding.verdict = PageVerdict::kUpsideDown;
    finding.by_letters = true;
    finding.confidence_permille = 625;
    const QString text = finding_status_text(finding);
    QCOMPARE(text, QStringLiteral("Orientation: upside down, decided by letters, the letters' shapes, "
                                  "confidence 0.625; turned in a new window."));
  }
};

ORVANE_VIEWER_TEST_MAIN(ImageCommandsTest)
#include "image_commands_test.moc"
