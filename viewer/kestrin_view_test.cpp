// The image view in its real child frame: the fit to the image, the hatch fixed to the image
// while scrolling, zoom, printing at physical size, and a screenshot of the main window.
#include <QApplication>
#include <QMdiArea>
#include <QRegularExpression>
#include <zlib.h>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QScrollBar>
#include <QWheelEvent>

#include "about_dialog.h"
#include "child_frame.h"
#include "commands.h"
#include "image_convert.h"
#include "kestrin_doc.h"
#include "kestrin_view.h"
#include "main_frame.h"
#include "image_io.h"
#include "viewer_test_support.h"
#include "zoom.h"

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

// A 1-bit image of thin lines: one black row in every four. Drawn at 25 % by picking pixels
// it turns all black or all white; averaged it is an even light grey.
imaging::Image ruled_lines(int width, int height) {
  imaging::Image image;
  image.create(width, height, 1);
  for (int y = 0; y < height; ++y) {
    std::fill(image.row(y), image.row(y) + image.row_stride(), uint8_t(y % 4 == 0 ? 0x00 : 0xFF));
  }
  image.set_resolution(300, 300);
  return image;
}

// The first image XObject of a PDF: its dictionary and its inflated data.
bool find_pdf_image(const QByteArray& pdf, QByteArray* dictionary, QByteArray* data) {
  const qsizetype at = pdf.indexOf("/Subtype /Image");
  if (at < 0) return false;
  const qsizetype begin = pdf.lastIndexOf("<<", at);
  const qsizetype stream = pdf.indexOf("stream\n", at);
  const qsizetype end = pdf.indexOf("endstream", stream);
  if (begin < 0 || stream < 0 || end < 0) return false;
  *dictionary = pdf.mid(begin, stream - begin);
  const QByteArray packed = pdf.mid(stream + 7, end - stream - 7);
  if (!dictionary->contains("/FlateDecode")) return false;
  QByteArray out(64 << 20, Qt::Uninitialized);
  uLongf length = uLongf(out.size());
  if (uncompress(reinterpret_cast<Bytef*>(out.data()), &length, reinterpret_cast<const Bytef*>(packed.constData()),
                 uLong(packed.size())) != Z_OK) {
    return false;
  }
  out.truncate(qsizetype(length));
  *data = out;
  return true;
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

  void zoom_steps_stop_at_the_limits_data() {
    QTest::addColumn<double>("zoom");
    QTest::addColumn<double>("in");
    QTest::addColumn<double>("out");
    QTest::newRow("100 %") << 1.0 << 1.25 << 0.75;
    QTest::newRow("between steps") << 0.3 << 0.333 << 0.25;
    QTest::newRow("a fit just under a step") << 0.4999 << 0.667 << 0.333;
    QTest::newRow("a fit just over a step") << 0.5004 << 0.667 << 0.333;
    QTest::newRow("at the top") << 8.0 << 8.0 << 6.0;
    QTest::newRow("at the bottom") << 0.02 << 0.03 << 0.02;
    QTest::newRow("under the bottom") << 0.015 << 0.02 << 0.02;
  }
  void zoom_steps_stop_at_the_limits() {
    QFETCH(double, zoom);
    QFETCH(double, in);
    QFETCH(double, out);
    QCOMPARE(zoom_in_step(zoom), in);
    QCOMPARE(zoom_out_step(zoom), out);
    QCOMPARE(clamp_zoom(100.0), kMaxZoom);
    QCOMPARE(clamp_zoom(0.0001), kMinZoom);
  }

  // Every zoom command on a real window: the scrolled size follows the factor, the fits fill
  // the window, and the steps stop at 2 % and 800 % with their commands disabled there.
  void zoom_commands_scale_the_view_within_the_limits() {
    QTemporaryDir dir;
    ViewerRun run;
    QVERIFY(run.start());
    QVERIFY(run.app().open_document_file(write_page(dir, 2400, 1800)) != nullptr);
    run.settle();
    CKestrinView* view = run.frame()->active_child()->view();
    QCOMPARE(view->zoom(), 1.0);
    QCOMPARE(run.frame()->zoom_pane_text(), QStringLiteral("100 %"));
    QVERIFY(run.frame()->action(kCmdZoomActualSize)->isChecked());

    run.run_command(kCmdZoomFitPage);
    QCOMPARE(view->zoom_mode(), ZoomMode::kFitPage);
    const QSize room = view->maximumViewportSize();
    QVERIFY2(view->total_size().width() <= room.width() && view->total_size().height() <= room.height(),
             qPrintable(QStringLiteral("%1x%2 in %3x%4").arg(view->total_size().width()).arg(view->total_size().height())
                            .arg(room.width()).arg(room.height())));
    QVERIFY(view->total_size().width() >= room.width() - 1 || view->total_size().height() >= room.height() - 1);
    QCOMPARE(view->horizontalScrollBar()->maximum(), 0);
    QCOMPARE(view->verticalScrollBar()->maximum(), 0);
    QVERIFY(run.frame()->action(kCmdZoomFitPage)->isChecked());
    QCOMPARE(run.frame()->zoom_pane_text(), QStringLiteral("%1 %").arg(qRound(view->zoom() * 100)));

    // A page taller than wide at fit width: its width fills the viewport beside the scroll bar.
    view->document()->set_image(std::make_unique<imaging::Image>(viewer_test::page_image(viewer_test::text_page(1200, 3000))));
    view->document()->update_all_views(0);
    run.run_command(kCmdZoomFitWidth);
    run.settle();
    QCOMPARE(view->zoom_mode(), ZoomMode::kFitWidth);
    QCOMPARE(view->total_size().width(), view->viewport()->width());
    QVERIFY(view->verticalScrollBar()->maximum() > 0);
    QCOMPARE(view->horizontalScrollBar()->maximum(), 0);

    run.run_command(kCmdZoomActualSize);
    QCOMPARE(view->total_size(), QSize(1200, 3000));
    for (int i = 0; i < 40; ++i) run.run_command(kCmdZoomIn);
    QCOMPARE(view->zoom(), kMaxZoom);
    QCOMPARE(view->total_size(), QSize(9600, 24000));
    QVERIFY(!run.command_enabled(kCmdZoomIn));
    QCOMPARE(run.frame()->zoom_pane_text(), QStringLiteral("800 %"));
    for (int i = 0; i < 40; ++i) run.run_command(kCmdZoomOut);
    QCOMPARE(view->zoom(), kMinZoom);
    QCOMPARE(view->total_size(), QSize(24, 60));
    QVERIFY(!run.command_enabled(kCmdZoomOut));
    QVERIFY(run.command_enabled(kCmdZoomIn));
    QCOMPARE(run.frame()->zoom_pane_text(), QStringLiteral("2 %"));

    // Without an image there is nothing to zoom.
    run.run_command(kCmdNew);
    for (int id : {kCmdZoomFitPage, kCmdZoomFitWidth, kCmdZoomActualSize, kCmdZoomIn, kCmdZoomOut}) {
      QVERIFY2(!run.command_enabled(id), qPrintable(QString::number(id)));
    }
    QCOMPARE(run.frame()->zoom_pane_text(), QString());
  }

  void fit_page_follows_the_window_size() {
    QTemporaryDir dir;
    ViewerRun run;
    QVERIFY(run.start());
    QVERIFY(run.app().open_document_file(write_page(dir, 2400, 1800)) != nullptr);
    run.settle();
    CChildFrame* child = run.frame()->active_child();
    run.run_command(kCmdZoomFitPage);
    const double before = child->view()->zoom();
    child->resize(child->width() / 2, child->height() / 2);
    run.settle();
    QVERIFY2(child->view()->zoom() < before * 0.6, qPrintable(QString::number(child->view()->zoom())));
    QCOMPARE(child->view()->verticalScrollBar()->maximum(), 0);
    QCOMPARE(run.frame()->zoom_pane_text(), QStringLiteral("%1 %").arg(qRound(child->view()->zoom() * 100)));
  }

  // Reduced, a 1-bit page is averaged to grey: thin lines stay visible instead of vanishing
  // or turning into black bars.
  void a_reduced_one_bit_page_is_drawn_in_grey() {
    ViewerRun run;
    QVERIFY(run.start());
    run.app().open_untitled_with_image(std::make_unique<imaging::Image>(ruled_lines(400, 400)), "lines");
    run.settle();
    CKestrinView* view = run.frame()->active_child()->view();
    view->set_zoom(0.25);
    run.settle();
    QCOMPARE(view->total_size(), QSize(100, 100));
    const QImage shown = grab_viewport(view);
    for (int y = 2; y < 98; ++y) {
      for (int x = 2; x < 98; ++x) {
        // Three white rows and one black: 3/4 of white.
        const int grey = qGray(shown.pixel(x, y));
        QVERIFY2(std::abs(grey - 191) <= 12, qPrintable(QStringLiteral("(%1, %2): %3").arg(x).arg(y).arg(grey)));
      }
    }
    QCOMPARE(reduced_for_display(QImage(), QSize(10, 10)).isNull(), true);
  }

  // Enlarged, each image pixel becomes a square of screen pixels, as the scan holds it.
  void an_enlarged_page_repeats_its_pixels() {
    ViewerRun run;
    QVERIFY(run.start());
    const imaging::Image page = viewer_test::page_image(viewer_test::text_page(300, 200));
    run.app().open_untitled_with_image(std::make_unique<imaging::Image>(page), "page");
    run.settle();
    CKestrinView* view = run.frame()->active_child()->view();
    view->set_zoom(3.0);
    view->scroll_to(QPoint(300, 150));
    run.settle();
    QCOMPARE(view->scroll_position(), QPoint(300, 150));
    const QImage shown = grab_viewport(view);
    for (int y = 0; y + 2 < std::min(shown.height(), 120); ++y) {
      for (int x = 0; x + 2 < std::min(shown.width(), 120); ++x) {
        const imaging::Rgb c = page.pixel_color((x + 300) / 3, (y + 150) / 3);
        QCOMPARE(shown.pixel(x, y) & 0xFFFFFF, qRgb(c.red, c.green, c.blue) & 0xFFFFFF);
      }
    }
  }

  // Ctrl with the wheel zooms one step about the pointer: the image point under it stays.
  void ctrl_wheel_zooms_about_the_pointer() {
    QTemporaryDir dir;
    ViewerRun run;
    QVERIFY(run.start());
    QVERIFY(run.app().open_document_file(write_page(dir, 2400, 1800)) != nullptr);
    run.settle();
    CKestrinView* view = run.frame()->active_child()->view();
    view->scroll_to(QPoint(400, 300));
    const QPoint pointer(120, 90);
    const QPointF image_point = QPointF(view->scroll_position() + pointer) / view->zoom();
    const auto wheel = [&](int delta, Qt::KeyboardModifiers modifiers) {
      QWheelEvent event(QPointF(pointer), QPointF(view->viewport()->mapToGlobal(pointer)), QPoint(),
                        QPoint(0, delta), Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
      QApplication::sendEvent(view->viewport(), &event);
      run.settle();
    };
    wheel(120, Qt::ControlModifier);
    QCOMPARE(view->zoom(), 1.25);
    const QPointF after = QPointF(view->scroll_position() + pointer) / view->zoom();
    QVERIFY2((after - image_point).manhattanLength() < 2.0,
             qPrintable(QStringLiteral("%1,%2").arg(after.x()).arg(after.y())));
    QCOMPARE(run.frame()->zoom_pane_text(), QStringLiteral("125 %"));
    wheel(-120, Qt::ControlModifier);
    wheel(-120, Qt::ControlModifier);
    QCOMPARE(view->zoom(), 0.75);
    // Without Ctrl the wheel scrolls and leaves the zoom.
    const QPoint scrolled = view->scroll_position();
    wheel(-120, Qt::NoModifier);
    QCOMPARE(view->zoom(), 0.75);
    QVERIFY(view->scroll_position().y() > scrolled.y());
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

  // A 1-bit page prints as 1 bit whichever way round its palette is: the PDF's image is
  // bilevel, holds exactly the page's pixels and stays a fraction of the size of an 8-bit one.
  void a_one_bit_page_prints_as_one_bit_data() {
    QTest::addColumn<bool>("ink_is_zero");
    QTest::newRow("palette black, white") << true;
    QTest::newRow("palette white, black (min-is-white)") << false;
  }
  void a_one_bit_page_prints_as_one_bit() {
    QFETCH(bool, ink_is_zero);
    const textpage::BilevelPage page = viewer_test::text_page(2480, 3508);
    imaging::Image image;
    HGLOBAL block = textpage::to_dib(page, ink_is_zero, 300);
    QVERIFY(image.create_from_global(block));
    GlobalFree(block);
    QCOMPARE(image.palette_color(0) == (imaging::Rgb{0, 0, 0}), ink_is_zero);

    ViewerRun run;
    QVERIFY(run.start());
    run.app().open_untitled_with_image(std::make_unique<imaging::Image>(image), QStringLiteral("Page Image"));
    CKestrinView* view = run.frame()->active_child()->view();
    const QString pdf = viewer_test::artifact_dir() + QStringLiteral("/printed_one_bit_%1.pdf").arg(int(ink_is_zero));
    QFile::remove(pdf);
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    printer.setResolution(600);
    printer.setPageSize(QPageSize(QPageSize::A3));
    QVERIFY(view->print(&printer));

    QFile file(pdf);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QByteArray dictionary;
    QByteArray data;
    QVERIFY(find_pdf_image(bytes, &dictionary, &data));
    QVERIFY2(dictionary.contains("/BitsPerComponent 1"), dictionary.constData());
    QVERIFY(dictionary.contains("/Width 2480") && dictionary.contains("/Height 3508"));
    QVERIFY(!bytes.contains("/DCTDecode"));
    // 1 bit a pixel, 0 black as DeviceGray reads it without a /Decode array.
    QVERIFY(!dictionary.contains("/Decode"));
    const int row_bytes = (2480 + 7) / 8;
    QCOMPARE(data.size(), qsizetype(row_bytes) * 3508);
    for (int y = 0; y < 3508; ++y) {
      const uint8_t* ink = page.bits.data() + size_t(y) * page.stride;
      const auto* printed = reinterpret_cast<const uint8_t*>(data.constData()) + size_t(y) * row_bytes;
      for (int k = 0; k < row_bytes; ++k) {
        const uint8_t mask = k + 1 < row_bytes || 2480 % 8 == 0 ? 0xFF : uint8_t(0xFF << (8 - 2480 % 8));
        if (((printed[k] ^ uint8_t(~ink[k])) & mask) != 0) QFAIL(qPrintable(QStringLiteral("row %1 byte %2").arg(y).arg(k)));
      }
    }
    // A text page of 8.7 million pixels: an 8-bit image of it took over a megabyte.
    QVERIFY2(bytes.size() < 300 * 1024, qPrintable(QString::number(bytes.size())));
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

  // The pictures of the README: an A4 scan at fit page, and an upside-down scan beside the
  // Page Image that Find orientation (all scripts) opened, with its verdict in the status bar.
  void screenshots_at_fit_page_and_after_find_orientation() {
    QTemporaryDir dir;
    const textpage::BilevelPage upright = viewer_test::text_page(2480, 3508);
    const imaging::Image scans[] = {viewer_test::page_image(upright, 300),
                                    viewer_test::page_image(textpage::turn_half(upright), 300)};
    const QString paths[] = {dir.filePath("scan.tif"), dir.filePath("upside-down scan.tif")};
    for (int i = 0; i < 2; ++i) {
      std::string error;
      QVERIFY2(imaging::write_image_file(scans[i], paths[i].toStdString(), {}, &error), error.c_str());
    }

    // Kept small for the repository: 256 colours are plenty for the window's greys.
    const auto save = [](const QImage& shot, const QString& name) {
      return shot.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither | Qt::AvoidDither)
          .save(viewer_test::artifact_dir() + QLatin1Char('/') + name);
    };
    ViewerRun run;
    QVERIFY(run.start({paths[0]}));
    // Wide enough for the verdict's sentence beside the image panes.
    run.frame()->resize(1160, 760);
    run.settle();
    run.run_command(kCmdZoomFitPage);
    QVERIFY(save(run.frame()->grab().toImage(), QStringLiteral("viewer-fit-page.png")));
    run.run_command(kCmdClose);

    QVERIFY(run.app().open_document_file(paths[1]) != nullptr);
    run.settle();
    run.run_command(kCmdZoomFitPage);
    run.run_command(kCmdFindOrientation);
    QCOMPARE(run.child_count(), 2);
    QCOMPARE(run.active_document()->title(), QStringLiteral("Page Image"));
    run.run_command(kCmdWindowTile);
    run.settle();
    QVERIFY(run.frame()->message_text().startsWith(QStringLiteral("Orientation: upside down")));
    QVERIFY(save(run.frame()->grab().toImage(), QStringLiteral("viewer-find-orientation.png")));
    qInfo("screenshots in %s; status: %s", qPrintable(viewer_test::artifact_dir()),
          qPrintable(run.frame()->message_text()));
  }
};

ORVANE_VIEWER_TEST_MAIN(ViewTest)
#include "kestrin_view_test.moc"
