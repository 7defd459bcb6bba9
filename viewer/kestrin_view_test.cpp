// The image view in its real child frame: the fit to the image, the hatch fixed to the image
// while scrolling, printing at physical size, and a screenshot of the main window.
#include <QMdiArea>
#include <QRegularExpression>
#include <zlib.h>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QScrollBar>

#include "about_dialog.h"
#include "child_frame.h"
#include "commands.h"
#include "image_convert.h"
#include "kestrin_doc.h"
#include "kestrin_view.h"
#include "main_frame.h"
#include "viewer_test_support.h"

using namespace viewer;
using viewer_test::ViewerRun;

namespace {

QString write_page(const QTemporaryDir& dir, int width, int height) {
  const QString path = dir.filePath(QStringLiteral("page_%1x%2.pbm").arg(width).arg(height));
  return textpage::write_pbm(viewer_test::text_page(width, height), path.toStdString()) ? path : QString();
}

// What a PDF page's content stream says about where an image XObject lands: the device
// rectangle (in the writer's device pixels) and the scale from device pixels to points.
struct PlacedImage {
  QRectF device_rect;
  double points_per_device_pixel = 0;
};

// Reads the first compressed content stream that draws an image; its first "cm" maps the
// writer's device pixels to points and the ones after it place the image's unit square.
bool find_placed_image(const QByteArray& pdf, PlacedImage* placed) {
  const QRegularExpression stream_start(QStringLiteral("FlateDecode[^>]*>>\\s*stream\\r?\\n"));
  qsizetype from = 0;
  for (;;) {
    const QRegularExpressionMatch match = stream_start.match(QString::fromLatin1(pdf), from);
    if (!match.hasMatch()) return false;
    const qsizetype begin = match.capturedEnd();
    const qsizetype end = pdf.indexOf("endstream", begin);
    from = end;
    QByteArray content(16 << 20, Qt::Uninitialized);
    uLongf length = uLongf(content.size());
    const QByteArray packed = pdf.mid(begin, end - begin);
    if (uncompress(reinterpret_cast<Bytef*>(content.data()), &length,
                   reinterpret_cast<const Bytef*>(packed.constData()), uLong(packed.size())) != Z_OK) {
      continue;
    }
    content.truncate(qsizetype(length));
    const qsizetype draw = content.indexOf(" Do");
    if (draw < 0) continue;
    const QString text = QString::fromLatin1(content.left(draw));
    const QRegularExpression cm(QStringLiteral("(\\S+) (\\S+) (\\S+) (\\S+) (\\S+) (\\S+) cm"));
    QList<QTransform> matrices;
    for (auto it = cm.globalMatch(text); it.hasNext();) {
      const QRegularExpressionMatch m = it.next();
      matrices.append(QTransform(m.captured(1).toDouble(), m.captured(2).toDouble(), m.captured(3).toDouble(),
                                 m.captured(4).toDouble(), m.captured(5).toDouble(), m.captured(6).toDouble()));
    }
    if (matrices.size() < 2) return false;
    placed->points_per_device_pixel = matrices.first().m11();
    QTransform to_device;
    for (qsizetype i = matrices.size() - 1; i >= 1; --i) to_device = to_device * matrices[i];
    placed->device_rect = to_device.mapRect(QRectF(0, 0, 1, 1));
    return true;
  }
}

QImage grab_viewport(CKestrinView* view) { return view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32); }

}  // namespace

class ViewTest : public QObject {
  Q_OBJECT

 private slots:
  void init() { viewer_test::reset_settings(); }

  void child_frame_fits_a_small_image_plus_four() {
    QTemporaryDir dir;
    ViewerRun run;
    QVERIFY(run.start());
    QVERIFY(run.app().open_document_file(write_page(dir, 300, 200)) != nullptr);
    run.settle();
    CChildFrame* child = run.frame()->active_child();
    QCOMPARE(child->widget()->size(), QSize(304, 204));
    CKestrinView* view = child->view();
    QCOMPARE(view->viewport()->size(), QSize(300, 200));
    QCOMPARE(view->total_size(), QSize(300, 200));
    QCOMPARE(view->horizontalScrollBar()->maximum(), 0);
    QCOMPARE(view->verticalScrollBar()->maximum(), 0);
  }

  void child_frame_is_limited_to_the_available_space() {
    QTemporaryDir dir;
    ViewerRun run;
    QVERIFY(run.start());
    QVERIFY(run.app().open_document_file(write_page(dir, 2400, 1800)) != nullptr);
    run.settle();
    CChildFrame* child = run.frame()->active_child();
    const QRect space = run.frame()->mdi_area()->viewport()->rect();
    QVERIFY(space.contains(child->geometry()));
    // It takes the room there is, less the margin, and scrolls the rest.
    QVERIFY2(child->geometry().right() > space.right() - 20, qPrintable(QString::number(child->geometry().right())));
    QVERIFY(child->geometry().bottom() > space.bottom() - 20);
    CKestrinView* view = child->view();
    QVERIFY(view->horizontalScrollBar()->maximum() > 0);
    QVERIFY(view->verticalScrollBar()->maximum() > 0);
    QCOMPARE(view->horizontalScrollBar()->maximum(), 2400 - view->viewport()->width());
  }

  void a_maximised_child_keeps_its_size_and_scroll_positions_follow_the_image() {
    QTemporaryDir dir;
    ViewerRun run;
    QVERIFY(run.start());
    CKestrinDoc* doc = run.app().open_document_file(write_page(dir, 2400, 1800));
    run.settle();
    CChildFrame* child = run.frame()->active_child();
    CKestrinView* view = child->view();
    view->scroll_to(QPoint(1000, 600));
    // A new image of twice the size: positions scale with it.
    doc->set_image(std::make_unique<imaging::Image>(viewer_test::page_image(viewer_test::text_page(4800, 3600))));
    doc->update_all_views(kHintImageReplaced);
    run.settle();
    QCOMPARE(view->scroll_position(), QPoint(2000, 1200));

    child->showMaximized();
    run.settle();
    const QSize maximised = child->size();
    doc->set_image(std::make_unique<imaging::Image>(viewer_test::page_image(viewer_test::text_page(200, 100))));
    doc->update_all_views(kHintImageReplaced);
    run.settle();
    QVERIFY(child->isMaximized());
    QCOMPARE(child->size(), maximised);
    QCOMPARE(view->scroll_position(), QPoint(0, 0));
  }

  void hatch_covers_the_rest_and_stays_fixed_to_the_image() {
    QTemporaryDir dir;
    ViewerRun run;
    QVERIFY(run.start());
    // Narrow and tall: hatch to the right of the image, and the image scrolls vertically.
    QVERIFY(run.app().open_document_file(write_page(dir, 120, 2000)) != nullptr);
    run.settle();
    CChildFrame* child = run.frame()->active_child();
    child->resize(400, 300);
    run.settle();
    CKestrinView* view = child->view();
    const QImage before = grab_viewport(view);
    const QRgb grey = CKestrinView::kHatchColor & 0xFFFFFF;
    int grey_pixels = 0;
    int white_pixels = 0;
    for (int y = 0; y < before.height(); ++y) {
      for (int x = 130; x < before.width(); ++x) {
        const QRgb pixel = before.pixel(x, y) & 0xFFFFFF;
        grey_pixels += pixel == grey;
        white_pixels += pixel == 0xFFFFFF;
        QVERIFY(pixel == grey || pixel == 0xFFFFFF);
      }
    }
    // A diagonal cross hatch of 8-pixel period: 2 of every 8 pixels of a row are grey.
    const int area = (before.width() - 130) * before.height();
    QVERIFY2(grey_pixels > area / 8 && grey_pixels < area / 2, qPrintable(QString::number(grey_pixels)));
    QVERIFY(white_pixels > 0);
    // The image itself is drawn pixel for pixel.
    const imaging::Image* image = view->document()->image();
    for (int y = 0; y < 100; ++y) {
      for (int x = 0; x < 120; ++x) {
        const imaging::Rgb c = image->pixel_color(x, y);
        QCOMPARE(before.pixel(x, y) & 0xFFFFFF, qRgb(c.red, c.green, c.blue) & 0xFFFFFF);
      }
    }

    view->scroll_to(QPoint(0, 5));
    run.settle();
    const QImage after = grab_viewport(view);
    for (int y = 0; y + 5 < after.height(); ++y) {
      for (int x = 0; x < after.width(); ++x) QCOMPARE(after.pixel(x, y), before.pixel(x, y + 5));
    }
  }

  void prints_at_physical_size_to_a_pdf() {
    ViewerRun run;
    QVERIFY(run.start());
    CKestrinDoc* doc = run.app().open_untitled_with_image(
        std::make_unique<imaging::Image>(viewer_test::page_image(viewer_test::text_page(2480, 3508), 300)),
        QStringLiteral("Page Image"));
    QVERIFY(doc != nullptr);
    QCOMPARE(doc->image()->x_resolution(), 300);
    CKestrinView* view = run.frame()->active_child()->view();

    const QString pdf = viewer_test::artifact_dir() + QStringLiteral("/printed_page.pdf");
    QFile::remove(pdf);
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    printer.setResolution(600);
    printer.setPageSize(QPageSize(QPageSize::A3));
    QPainter painter(&printer);
    QCOMPARE(view->print_page(painter), QRect(100, 100, 4960, 7016));
    QVERIFY(painter.end());

    QFile file(pdf);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QVERIFY(bytes.contains("/Width 2480\n/Height 3508"));
    PlacedImage placed;
    QVERIFY(find_placed_image(bytes, &placed));
    QCOMPARE(placed.points_per_device_pixel, 72.0 / 600.0);
    QCOMPARE(placed.device_rect, QRectF(100, 100, 4960, 7016));
  }

  void printing_turns_transparency_white() {
    // A 4-bit palette image whose transparent entry is red, at 100 dpi, printed on a 200 dpi
    // device: 2 by 2 device pixels per image pixel, transparent pixels white.
    imaging::Image image;
    QVERIFY(image.create(4, 2, 8));
    image.set_palette_color(0, imaging::Rgb{255, 0, 0});
    image.set_palette_color(1, imaging::Rgb{0, 0, 255});
    for (int x = 0; x < 4; ++x) image.row(0)[x] = uint8_t(x % 2);
    for (int x = 0; x < 4; ++x) image.row(1)[x] = 1;
    image.set_transparent_index(0);
    image.set_resolution(100, 100);

    ViewerRun run;
    QVERIFY(run.start());
    run.app().open_untitled_with_image(std::make_unique<imaging::Image>(image), QStringLiteral("t"));
    CKestrinView* view = run.frame()->active_child()->view();

    QImage device(120, 120, QImage::Format_RGB32);
    device.fill(Qt::black);
    device.setDotsPerMeterX(qRound(200 / 0.0254));
    device.setDotsPerMeterY(qRound(200 / 0.0254));
    QPainter painter(&device);
    QCOMPARE(view->print_page(painter), QRect(100, 100, 8, 4));
    painter.end();
    QCOMPARE(device.pixel(100, 100), qRgb(255, 255, 255));
    QCOMPARE(device.pixel(103, 101), qRgb(0, 0, 255));
    QCOMPARE(device.pixel(105, 100), qRgb(255, 255, 255));
    QCOMPARE(device.pixel(101, 103), qRgb(0, 0, 255));
    QCOMPARE(device.pixel(99, 99), qRgb(0, 0, 0));
    // On screen the transparent pixels show the hatch or paper, never the palette's red.
    const QImage screen = grab_viewport(view);
    QVERIFY((screen.pixel(0, 0) & 0xFFFFFF) != 0xFF0000);
    QCOMPARE(screen.pixel(1, 0) & 0xFFFFFF, 0x0000FFu);
  }

  void screenshot_of_the_main_window_with_a_page() {
    QTemporaryDir dir;
    ViewerRun run;
    QVERIFY(run.start());
    QVERIFY(run.app().open_document_file(write_page(dir, 700, 420)) != nullptr);
    run.settle();
    // Wider and taller than the page, so that the hatch shows beside and below it.
    run.frame()->active_child()->resize(840, 560);
    run.settle();
    const QImage shot = run.frame()->grab().toImage();
    QVERIFY(!shot.isNull());
    const QString path = viewer_test::artifact_dir() + QStringLiteral("/main_window.png");
    QVERIFY(shot.save(path));
    qInfo("screenshot: %s", qPrintable(path));
    // The tool bar, four times enlarged, to look at its buttons.
    QWidget* bar = run.frame()->findChild<QWidget*>(QStringLiteral("toolbar_59392"));
    QVERIFY(bar != nullptr);
    const QImage buttons = bar->grab().toImage();
    QVERIFY(buttons.scaled(buttons.size() * 4).save(viewer_test::artifact_dir() + QStringLiteral("/tool_bar.png")));
    AboutDialog about(run.frame());
    QVERIFY(about.grab().toImage().save(viewer_test::artifact_dir() + QStringLiteral("/about_box.png")));
  }
};

ORVANE_VIEWER_TEST_MAIN(ViewTest)
#include "kestrin_view_test.moc"
