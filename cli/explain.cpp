/*
 * Produces the explain command's output: it reads one page of an image or PDF, decides its
 * orientation as detect and fix would, draws the analysis into a 24-bit picture written as PNG,
 * and prints the page's report line. draw_explanation paints in layers: a white background, the
 * shaded core bands, the ink runs in their line colours, and then the gap stripes and boxes
 * collected under the run lock, which are painted after the lock is released. collect_mark is the
 * callback handed to count_edge_disagreements, and it gathers Marks through its context pointer.
 * Page rows count from the bottom, so paint turns them into picture rows.
 */
#include "explain.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "components/component_list.h"
#include "components/component_stage.h"
#include "decision/combined_decision.h"
#include "file_io.h"
#include "file_job.h"
#include "frame/analysis_driver.h"
#include "frame/library_lock.h"
#include "frame/orientation_decision.h"
#include "frame/status.h"
#include "image_io.h"
#include "input_format.h"
#include "line_escape.h"
#include "output_target.h"
#include "page_conversion.h"
#include "page_decision.h"
#include "pdf_job.h"
#include "report_format.h"

namespace cli {
namespace {

// Passed to analyse_page as its size threshold for every explained page.
constexpr int32_t kSizeThreshold = 5;
// With the clamps in collect_mark, a stripe is at most 4 pixels wide: a middle of 100 gives
// columns 98 to 101.
constexpr int32_t kMarkHalfWidth = 2;  // pixels each side of a gap's middle

// Cycled by line_colour; ten is enough for neighbouring lines to differ.
const imaging::Rgb kLineColours[] = {
    {0, 130, 60},  {200, 120, 0}, {120, 60, 170}, {0, 140, 150}, {150, 90, 40},
    {90, 150, 0},  {210, 80, 120}, {60, 90, 120}, {170, 150, 0}, {0, 100, 0},
};

// A gap stripe recorded during the locked analysis and painted only after it, in page rows.
struct Mark {
  int32_t row;
  int32_t from;  // first paper column between the two runs
  int32_t to;    // one past the last
  imaging::Rgb colour;
};

// context must be a std::vector<Mark>*, as draw_explanation passes it; pairs where neither edge
// counts leave no mark.
void collect_mark(void* context, int32_t row, const InkRun* left_run, const InkRun* right_run,
                  int32_t adds_first, int32_t adds_last) {
  if (adds_first == 0 && adds_last == 0) return;
  const imaging::Rgb colour = adds_first != 0 && adds_last != 0 ? kBothMark
                              : adds_first != 0                 ? kFirstRowMark
                                                                : kLastRowMark;
  // A narrow stripe in the middle of the gap, so that wide gaps between words do not hide
  // the letters.
  const int32_t middle = (left_run->end + right_run->start) / 2;
  // Clamped to the gap: left end 10 and right start 13 give a middle of 11 and a stripe over
  // columns 10 to 12 (to is 13), the whole gap; end 10 and start 40 give columns 23 to 26.
  const int32_t from = std::max(left_run->end, middle - kMarkHalfWidth);
  const int32_t to = std::min(right_run->start, middle + kMarkHalfWidth);
  static_cast<std::vector<Mark>*>(context)->push_back({row, from, to, colour});
}

// Writes pixels in blue, green, red byte order; columns are clipped to the picture, but the row
// must already lie inside it.
void paint(imaging::Image* picture, int32_t page_row, int32_t from, int32_t to,
           imaging::Rgb colour) {
  // On a page of 3508 rows, page row 0 becomes picture row 3507.
  const int y = picture->height() - 1 - page_row;  // page rows count from the bottom
  uint8_t* row = picture->row(y);
  for (int32_t x = std::max(from, 0); x < to && x < picture->width(); ++x) {
    row[3 * x] = colour.blue;
    row[3 * x + 1] = colour.green;
    row[3 * x + 2] = colour.red;
  }
}

// A one-pixel frame around the box of columns [left, right), rows [first_row, last_row],
// one pixel clear of it.
void frame(imaging::Image* picture, const Component& box, imaging::Rgb colour) {
  // Box columns run [left, right) and rows [first_row, last_row]; two pixels out on each side
  // leaves one clear pixel between box and frame, since right is already one past the box.
  const int32_t left = box.left - 2;
  const int32_t right = box.right + 2;
  const int32_t first = box.first_row - 2;
  const int32_t last = box.last_row + 2;
  for (int32_t r = first; r <= last; ++r) {
    // Frame rows can fall off a box near the page edge; paint does not check rows, so they are
    // skipped here.
    if (r < 0 || r >= picture->height()) continue;
    // The top and bottom rows are drawn across the full width, the rows between only at the two
    // one-pixel sides.
    if (r == first || r == last) {
      paint(picture, r, left, right, colour);
    } else {
      paint(picture, r, left, left + 1, colour);
      paint(picture, r, right - 1, right, colour);
    }
  }
}

}  // namespace

imaging::Rgb line_colour(int index) {
  constexpr int kCount = sizeof kLineColours / sizeof kLineColours[0];
  return kLineColours[index % kCount];
}

// A name without an extension passes; the same-file check runs on the resolved target, so a
// symbolic or hard link to the input is caught as well.
std::string explain_picture_problem(const std::string& input, const std::string& picture,
                                    std::string* target) {
  const std::string extension = lower_extension(picture);
  if (!extension.empty() && extension != "png") {
    return "the picture " + picture + " would be a PNG file: name it .png";
  }
  std::string refusal;
  *target = resolve_output_target(picture, &refusal);
  if (!refusal.empty()) return picture + ": " + refusal;
  if (same_file_on_disk(input, *target)) {
    return "the picture " + picture + " would replace the input: choose another name";
  }
  return "";
}

int32_t draw_explanation(const PageBitmap& page, int x_dpi, int y_dpi, imaging::Image* picture) {
  // The picture has the page's own size, so page columns and rows map to it one to one.
  if (!picture->create(page.width, page.rows, 24)) return STATUS_OUT_OF_MEMORY;
  picture->set_resolution(x_dpi, y_dpi);
  for (int y = 0; y < picture->height(); ++y) {
    std::memset(picture->row(y), 0xFF, static_cast<size_t>(picture->width()) * 3);
  }

  // Both are freed at the end of the locked block whatever the status, so nothing from the library
  // outlives the lock.
  ComponentList components{};
  AnalysisParams params{};
  std::vector<Mark> marks;
  std::vector<Component> above, below;  // boxes of the marks that counted
  // Each library call from analysis to freeing runs inside this scope, under the run lock.
  int32_t status = 0;
  {
    RunLockGuard guard;
    status = analyse_page(&page, kSizeThreshold, &components, &params);
    if (status == STATUS_OK) {
      CombinedDecision decision{};
      MarksEvidence evidence{};
      // A failure here overwrites status, so the gap marks below are gathered only when both
      // analysis and combining succeed.
      status = combine_orientation_cues(&params.runs, &components, &decision, &evidence);
      for (int32_t i = 0; i < evidence.band_count; ++i) {
        const CoreBand& band = evidence.bands[i];
        for (int32_t r = band.first_row; r <= band.last_row; ++r) {
          paint(picture, r, band.left, band.right, kCoreBand);
        }
      }
      for (int32_t i = 0; i < evidence.mark_count; ++i) {
        const CountedMark& mark = evidence.marks[i];
        // Boxes are copied by value, so they stay valid after the evidence and the component list
        // are released.
        if (mark.kind == MARK_BEYOND_LAST_ROWS) above.push_back(components.items[mark.component]);
        if (mark.kind == MARK_BEYOND_FIRST_ROWS) below.push_back(components.items[mark.component]);
      }
      release_marks_evidence(&evidence);
    }
    const RunTable& runs = params.runs;
    // Runs are painted even when the analysis found nothing to analyse, and over the bands so that
    // ink stays visible; a label outside the component list paints grey.
    for (int32_t r = 0; r < runs.row_count; ++r) {
      const RunRow& row = runs.rows[r];
      for (int32_t k = 0; k < row.run_count; ++k) {
        const InkRun& run = row.runs[k];
        const bool known = run.label >= 0 && run.label < components.count;
        const int32_t line = known ? components.items[run.label].line_index : kNoLine;
        paint(picture, r, run.start, run.end, line >= 0 ? line_colour(line) : kOffLineInk);
      }
    }
    if (status == STATUS_OK) {
      OrientationVote vote{};
      count_edge_disagreements(&params.runs, &components, collect_mark, &marks, &vote);
    }
    free_component_list(&components);
    free_kept_runs(&params);
  }
  // Drawn last, so stripes and boxes sit on top of the ink.
  for (const Mark& mark : marks) paint(picture, mark.row, mark.from, mark.to, mark.colour);
  for (const Component& box : above) frame(picture, box, kMarkAbove);
  for (const Component& box : below) frame(picture, box, kMarkBelow);
  return status;
}

// Relies on parse_command_line having accepted exactly one input and a known decision name: method
// is used without a null check.
int run_explain(const Options& options) {
  const std::string& path = options.inputs[0];
  const DecisionMethod* method = find_decision_method(options.decision);
  auto fail = [&](const std::string& reason) {
    std::fputs(error_line(path, reason).c_str(), stderr);
    return 1;
  };
  Fallback fallback = Fallback::kNone;
  // Results are not checked here: the parser has already refused unknown names, and an unknown
  // name would leave the defaults set above.
  find_fallback(options.fallback, &fallback);
  Angles angles = Angles::kAll;
  find_angles(options.angles, &angles);
  const std::string unavailable = prepare_fallback(fallback);
  if (!unavailable.empty()) {
    std::fprintf(stderr, "orvane: %s\n", unavailable.c_str());
    return 1;
  }

  // Refused before any work: the picture must never land on the scan it explains.
  std::string picture_path;
  // Checked before any file is read, so a bad picture name costs no analysis.
  const std::string problem = explain_picture_problem(path, options.output_file, &picture_path);
  if (!problem.empty()) return fail(problem);

  std::string error;
  std::vector<uint8_t> bytes;
  // The decoder's byte limit caps the file's size before it is read.
  if (!read_file_bytes(path, imaging::decode_limits().max_bytes, &bytes, &error)) {
    return fail(error);
  }
  imaging::Image image;
  std::string pdf_source;
  // A damaged file is explained as far as it reads, and said to be damaged.
  std::string damage;
  if (looks_like_pdf(bytes)) {
    // A PDF page is explained as detect and fix read it: as displayed.
    if (!read_pdf_page(bytes, path, options.page, options.force, &image, &pdf_source, &error)) {
      return fail(error);
    }
  } else {
    const int format = input_format(path, bytes, &error);
    if (format == imaging::kFormatUnknown) return fail(error);
    // A positive count that comes with an error is damage: the page is still explained, and the
    // error is reported at the end.
    const int page_count = imaging::count_pages_in_memory(bytes, format, &error);
    if (page_count <= 0) return fail(error.empty() ? "no page in the file" : error);
    damage = error;
    // Asking for page 3 of a two-page file gives "has 2 pages, not 3".
    if (options.page > page_count) {
      return fail("has " + std::to_string(page_count) + " page" + (page_count == 1 ? "" : "s") +
                  ", not " + std::to_string(options.page));
    }
    // options.page counts from 1 and the loader from 0.
    if (!image.load_from_memory(bytes, format, options.page - 1)) return fail(image.last_error());
    // Damage from counting and from loading is joined with "; ".
    if (image.damaged()) damage += (damage.empty() ? "" : "; ") + image.last_error();
  }

  FileReport report;
  report.input = path;
  report.ok = true;
  PageReport page_report;
  page_report.page = options.page;
  page_report.pdf_source = pdf_source;
  page_report.decision = decide_image(*method, image, fallback, angles);
  if (page_report.decision.status != 0) {
    return fail("analysis failed (status " + std::to_string(page_report.decision.status) + ")");
  }
  if (!page_report.decision.error.empty()) return fail(page_report.decision.error);
  report.pages.push_back(page_report);

  // A page whose lines run along the columns was decided turned a quarter clockwise: the
  // picture shows it so, with the lines and marks that decided it.
  const bool along_columns = page_report.decision.axis.rfind("columns", 0) == 0;
  if (along_columns && !image.turn_quarter(true)) return fail(image.last_error());
  PageBitmap page{};
  if (page_from_image(image, &page) != 0) return fail("out of memory");
  imaging::Image picture;
  const int32_t status = draw_explanation(page, image.x_resolution(), image.y_resolution(), &picture);
  // The bitmap is no longer needed once it is drawn, so it is freed before any return that may
  // follow.
  page_bitmap_clear(&page);
  // A page with nothing to analyse still gets its picture written.
  if (status != STATUS_OK && status != STATUS_NOTHING_TO_ANALYSE) {
    return fail("analysis failed (status " + std::to_string(status) + ")");
  }
  imaging::WriteOptions write_options;
  write_options.format = imaging::kFormatPng;
  if (!imaging::write_image_file(picture, picture_path, write_options, &error)) {
    // Names the path as the user gave it, not the resolved link target.
    std::fputs(error_line(options.output_file, error).c_str(), stderr);
    return 1;
  }
  const std::string text = options.json ? page_json(report, page_report, false)
                                        : page_line(report, page_report, false);
  std::fwrite(text.data(), 1, text.size(), stdout);
  if (!options.json && !page_report.decision.axis.empty()) {
    // The axis decision in words, under the page's line.
    const std::string axis = "text lines along the " + page_report.decision.axis +
                             (along_columns ? "; the picture shows the page turned 90 degrees clockwise\n" : "\n");
    std::fwrite(axis.data(), 1, axis.size(), stdout);
  }
  // Damage is reported only after the picture and the line are out, so the exit status is 1 even
  // though both were produced.
  if (!damage.empty()) return fail(damage);
  return 0;
}

}  // namespace cli
