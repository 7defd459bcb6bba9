/*
 * Runs detect or fix over one PDF: the file is opened through PdfDocument and refused if qpdf had
 * to repair it (and, for fix, if it is signed) unless forced; then each page is taken as
 * displayed, decoded straight from its single scanned image when it has one and else rendered by
 * Poppler, and decided. fix then sets the new /Rotate of the turned pages, writes the document to
 * memory, checks that the bytes read back as intended and only then replaces the target. Two
 * process-wide atomics hold test switches: a fault applied to the written bytes and a flag that
 * forces every page through rendering. read_pdf_page shares the per-page path with
 * process_pdf_file.
 */
#include "pdf_job.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "atomic_file.h"
#include "file_io.h"
#include "image_io.h"
#include "pdf_document.h"
#include "pdf_image.h"
#include "pdf_page_layout.h"
#include "pdf_render.h"

namespace cli {
namespace {

constexpr double kPointsPerInch = 72.0;
// Where a PDF reader looks for the header.
constexpr size_t kHeaderWindow = 1024;
// Resolutions outside 1 to this value are reported as 0 by placed_dpi.
constexpr int kMaxReportedDpi = 10'000;

// Applied to the written bytes just before they are read back; null means none.
std::atomic<OutputFault> pdf_output_fault{nullptr};
std::atomic<bool> render_every_page{false};

// written is cleared so a failing report never claims a file was written, whatever the incoming
// report held.
FileReport fail(FileReport report, std::string error) {
  report.ok = false;
  report.error = std::move(error);
  report.written = false;
  return report;
}

// False when -o names an image type: fix writes a PDF as a PDF.
bool target_keeps_pdf(const std::string& target) {
  // A target with no extension, a .pdf one or one the imaging kit does not know keeps the PDF;
  // "out.tif" is known to the kit and so is refused.
  const std::string extension = lower_extension(target);
  if (extension.empty()) return true;
  return extension == "pdf" || imaging::format_code_for_extension(extension) == imaging::kFormatUnknown;
}

// The resolution an image is shown at: its pixels over the length the matrix gives them.
int placed_dpi(int pixels, double a, double b) {
  // hypot(a, b) is the length in points that the image's pixel row is stretched over. Example:
  // 2550 pixels over a = 612, b = 0 gives 2550 × 72 / 612 = 300 dpi.
  const double points = std::hypot(a, b);
  // Written as !(points > 0) so a NaN length is refused as well as zero.
  if (!(points > 0)) return 0;
  const double dpi = pixels * kPointsPerInch / points;
  // Rounded to the nearest integer; anything outside 1 to kMaxReportedDpi becomes 0.
  return dpi >= 1 && dpi <= kMaxReportedDpi ? static_cast<int>(std::lround(dpi)) : 0;
}

// The page as displayed, from its one image when it is a scanned page, else rendered.
// source says which; error why neither worked.
bool shown_page(const std::vector<uint8_t>& bytes, PdfDocument& document, int index,
                imaging::Image* shown, std::string* source, std::string* error) {
  QPDFObjectHandle page = document.page(index);
  const int rotate = effective_rotation(page);
  const PageContent content = read_page_content(page);
  ScreenPlacement placement;
  // The direct path needs three things in this order: rendering not forced, a page that is one
  // scanned image, and a placement for its matrix and rotation; otherwise the page is rendered.
  if (!render_every_page.load() && is_scanned_page(content) &&
      screen_placement(content.image_matrix, rotate, &placement)) {
    imaging::Image image;
    std::string why;
    if (decode_pdf_image(content.image, &image, &why) == PdfImageResult::kDecoded) {
      const PdfMatrix& m = content.image_matrix;
      // Width is measured along the matrix's first column (a, b) and height along its second (c,
      // d), so a stretched image can get different horizontal and vertical resolutions.
      image.set_resolution(placed_dpi(image.width(), m.a, m.b), placed_dpi(image.height(), m.c, m.d));
      // A failure of displayed_image is reported as out of memory.
      if (!displayed_image(image, placement, shown)) {
        *error = "out of memory";
        return false;
      }
      *source = "image";
      return true;
    }
    // A filter or colour space not read here, or a stream damaged in a way Poppler may
    // still draw around: the page is rendered instead.
  }
  *source = "rendered";
  // Any result of decode_pdf_image other than kDecoded arrives here too; error then comes from the
  // renderer.
  return render_pdf_page(bytes, index, kPdfRenderDpi, shown, error);
}

std::string joined(const std::vector<std::string>& texts) {
  std::string out;
  // The separator goes in only before the second and later texts: {"a", "b"} gives "a; b", and an
  // empty list gives "".
  for (const std::string& text : texts) out += (out.empty() ? "" : "; ") + text;
  return out;
}

std::string repair_refusal(const PdfDocument& document) {
  return "damaged: qpdf could read it only by repairing it (" + joined(document.repairs()) +
         "); --force to accept";
}

}  // namespace

bool looks_like_pdf(const std::vector<uint8_t>& bytes) {
  // A header must end within the window, so with 1024 bytes the latest start is 1019; files
  // shorter than 5 bytes never match.
  const size_t window = std::min(bytes.size(), kHeaderWindow);
  static constexpr char kHeader[] = "%PDF-";
  const size_t length = sizeof kHeader - 1;
  for (size_t at = 0; at + length <= window; ++at) {
    if (std::memcmp(bytes.data() + at, kHeader, length) == 0) return true;
  }
  return false;
}

void set_pdf_output_fault_for_testing(OutputFault fault) { pdf_output_fault.store(fault); }

void set_pdf_render_every_page_for_testing(bool render) { render_every_page.store(render); }

bool read_pdf_page(const std::vector<uint8_t>& bytes, const std::string& name, int page, bool force,
                   imaging::Image* shown, std::string* source, std::string* error) {
  PdfDocument document;
  if (!document.open(bytes, name, error)) return false;
  // The repair check comes before the page count so a damaged file is refused with the same
  // message that process_pdf_file gives.
  if (!document.repairs().empty() && !force) {
    *error = repair_refusal(document);
    return false;
  }
  const int count = document.page_count();
  // page is from 1 and turned into an index only below; a file with 2 pages asked for page 3 gives
  // "has 2 pages, not 3".
  if (page < 1 || page > count) {
    *error = "has " + std::to_string(count) + " page" + (count == 1 ? "" : "s") + ", not " +
             std::to_string(page);
    return false;
  }
  return shown_page(bytes, document, page - 1, shown, source, error);
}

FileReport process_pdf_file(const FileTask& task, const Options& options,
                            const DecisionMethod& method, const std::vector<uint8_t>& bytes,
                            const imaging::FileIdentity& read_as, FileReport report) {
  const bool fixing = options.command == Command::kFix;
  // Checked only when -o was given and before the file is opened, so a wrong output name costs no
  // parsing.
  if (!options.output_file.empty() && !target_keeps_pdf(task.output)) {
    return fail(std::move(report), "the output " + task.output +
                                       " would have another file type: fix keeps the input's");
  }
  std::string error;
  PdfDocument document;
  if (!document.open(bytes, task.input, &error)) return fail(std::move(report), error);
  if (!document.repairs().empty() && !options.force) {
    return fail(std::move(report), repair_refusal(document));
  }
  // Only fix checks signatures, since only fix changes the file; detect reads signed files.
  if (fixing) {
    const std::string problem = document.signature_problem();
    if (!problem.empty() && !options.force) {
      return fail(std::move(report), problem + "; --force to turn its pages anyway");
    }
  }
  if (document.page_count() <= 0) return fail(std::move(report), "no page in the file");

  Fallback fallback = Fallback::kNone;
  find_fallback(options.fallback, &fallback);
  Angles angles = Angles::kAll;
  find_angles(options.angles, &angles);
  std::vector<int> rotations;
  bool any_turned = false;
  // A failure on any page fails the whole file before anything is written.
  for (int p = 0; p < document.page_count(); ++p) {
    const std::string where = "page " + std::to_string(p + 1) + ": ";
    imaging::Image shown;
    PageReport page;
    page.page = p + 1;
    if (!shown_page(bytes, document, p, &shown, &page.pdf_source, &error)) {
      return fail(std::move(report), where + error);
    }
    page.decision = decide_image(method, shown, fallback, angles);
    if (page.decision.status != 0) {
      return fail(std::move(report), where + "analysis failed (status " +
                                         std::to_string(page.decision.status) + ")");
    }
    if (!page.decision.error.empty()) return fail(std::move(report), where + page.decision.error);
    const int rotate = effective_rotation(document.page(p));
    // rotations holds every page's effective rotation, including kept pages, because the read-back
    // check compares each page against it.
    rotations.push_back(rotate);
    if (fixing) {
      const bool turn = should_turn(page.decision, options.min_confidence);
      page.action = turn ? PageAction::kTurned : PageAction::kKept;
      if (turn) {
        // /Rotate turns the page clockwise as shown: the page's rotation adds to it.
        rotations.back() = (rotate + page.decision.rotation) % 360;
        any_turned = true;
      }
    }
    report.pages.push_back(std::move(page));
  }

  // detect and --dry-run stop here with the page reports and write nothing.
  if (!fixing || options.dry_run) {
    report.ok = true;
    return report;
  }
  if (!make_parent_folder(task.output, &error)) return fail(std::move(report), error);
  // With nothing to turn the input bytes are copied as they are; in place nothing is written at
  // all.
  if (!any_turned) {
    // Nothing to turn: the output is the input, byte for byte.
    if (!options.in_place) {
      if (!write_file_atomically(task.output, bytes, &error)) return fail(std::move(report), error);
      report.written = true;
      report.copied = true;
    }
    report.ok = true;
    return report;
  }

  // Only turned pages get set_rotation, so kept pages keep their /Rotate entries exactly as they
  // were.
  for (int p = 0; p < document.page_count(); ++p) {
    if (report.pages[static_cast<size_t>(p)].action == PageAction::kTurned) {
      document.set_rotation(p, rotations[static_cast<size_t>(p)]);
    }
  }
  std::vector<uint8_t> written;
  if (!document.write(&written, &error)) return fail(std::move(report), error);
  // The fault goes between writing and reading back so tests can prove that the read-back check,
  // not the writer, stops a bad file.
  if (const OutputFault fault = pdf_output_fault.load()) fault(&written);
  std::string difference;
  // On any difference the target is left untouched.
  if (!document.reads_back(written, rotations, &difference)) {
    return fail(std::move(report), "the written file did not read back as written: " + difference);
  }
  // In place, the file must still be the one read: another program's change is kept.
  const bool replaced = options.in_place ? write_file_if_unchanged(task.output, written, read_as, &error)
                                         : write_file_atomically(task.output, written, &error);
  if (!replaced) return fail(std::move(report), error);
  report.written = true;
  report.ok = true;
  return report;
}

}  // namespace cli
