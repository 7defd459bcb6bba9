// Evaluates the orientation decision on real and rendered pages, upright and turned by
// half a turn, beside the peers installed from Debian (Leptonica's up-down detector and
// Tesseract's orientation detection), and prints a table and totals.
//
//   evaluate_orientation [--corpus DIR]... [--rendered DIR] [--no-leptonica] [--no-tesseract]
//                        [--verdicts OUT.tsv] [--compare OLD.tsv]
//
// --corpus DIR:   a folder of real scans with MANIFEST.tsv (file, ..., script_language, kind,
//                 truth, ...) and the pages it names (TIFF, or BMP); pages whose truth is 90
//                 or 270 (sideways) are left out. Real scans are reported first, per script
//                 and per kind of page.
// --rendered DIR: a folder written by render_script_pages (manifest.tsv and PBM pages).
// --verdicts OUT.tsv: writes the combined decision's verdict of every page side (the
//                 manifest of this run).
// --compare OLD.tsv:  prints the page sides whose verdict differs from a manifest written
//                 before (bench/eval/verdicts.tsv is the one of the current decision).
// --angles:       every page lies each of the four ways (turned 0, 90, 180 and 270 degrees
//                 clockwise, sideways real pages included) and the rotation that makes it
//                 upright is asked of the tool's default decision (text axis, then up or
//                 down: decision/rotation_decision.h), of the combined decision alone (0 or
//                 180 only, as before), of Leptonica (pixOrientDetect, makeOrientDecision)
//                 and of Tesseract (--psm 0, its "Rotate"); right / wrong / none per script
//                 and angle, and the time of the default decision against the combined one
//                 on upright and on sideways sides.
// Every page is run upright (its truth) and turned by half a turn with the library's own
// turn (truth + 180). Times are per page, measured back to back in one process under the
// same allocator settings (the calling script sets and prints GLIBC_TUNABLES).
#include <leptonica/allheaders.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "components/component_stage.h"
#include "frame/analysis_driver.h"
#include "frame/half_turn.h"
#include "frame/library_lock.h"
#include "frame/orientation_decision.h"
#include "frame/page_bitmap.h"
#include "frame/allocator.h"
#include "decision/combined_decision.h"
#include "decision/quarter_turn.h"
#include "decision/rotation_decision.h"
#include "image.h"
#include "image_io.h"
#include "orvane.h"
#include "page_files.h"

namespace fs = std::filesystem;
using eval::free_page;
using eval::load_page;
using eval::read_manifest;
using eval::turned_copy;
using Clock = std::chrono::steady_clock;

namespace {

enum class Verdict { kUpright, kUpsideDown, kNone };

const char* verdict_name(Verdict v) {
  return v == Verdict::kUpright ? "0" : v == Verdict::kUpsideDown ? "180" : "none";
}

struct PageCase {
  std::string file;   // path
  std::string set;    // "real" or "rendered"
  std::string group;  // language and script of a rendered page, script of a real one
  std::string script;
  int truth = 0;      // 0 or 180
  std::string kind;   // kind of page of a real scan ("receipt", "book page", ...)
};

struct Outcome {
  Verdict verdict = Verdict::kNone;
  double milliseconds = 0;
  std::string detail;  // counters or confidence
  double margin = -1;  // our confidence |F - L| / (F + L)
  std::string decided_by;  // the combined decision: library, cues, model or none
};

struct Tally {
  int correct = 0, wrong = 0, none = 0;
  double milliseconds = 0;
  int timed = 0;
  std::vector<double> wrong_margins;
  void add(const Outcome& outcome, int truth) {
    if (outcome.verdict == Verdict::kNone) ++none;
    else if ((outcome.verdict == Verdict::kUpsideDown) == (truth == 180)) ++correct;
    else {
      ++wrong;
      if (outcome.margin >= 0) wrong_margins.push_back(outcome.margin);
    }
    milliseconds += outcome.milliseconds;
    ++timed;
  }
};

double since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The script part of "Latin (English)" or "Greek (polytonic)".
std::string script_of(const std::string& script_language) {
  std::string script = script_language.substr(0, script_language.find(" ("));
  if (script_language.find("polytonic") != std::string::npos) script += " polytonic";
  return script;
}

// The kind of a real page, as its manifest says it, in a few broad groups: "receipt",
// "table or form", "title page", "picture page", "photo", "book or article page".
std::string kind_of(const std::string& kind) {
  auto has = [&](const char* word) { return kind.find(word) != std::string::npos; };
  if (has("photo")) return "photo";
  if (has("receipt") || has("invoice") || has("bill")) return "receipt";
  if (has("table") || has("form") || has("catalogue") || has("index") || has("list")) return "table or form";
  if (has("title")) return "title page";
  if (has("picture") || has("cartoon") || has("illustration") || has("chart")) return "picture page";
  if (has("typewrit")) return "typewritten";
  return "book or article page";
}

// Whether a page is an A4 page at 300 dpi, the size the speed target speaks of: its
// manifest (beside it) says 300 dpi and its area lies within 12 per cent of 2480 x 3508.
bool is_a4_at_300_dpi(const std::string& file, const PageBitmap* page) {
  static std::map<std::string, std::string> dpi_of;  // file path -> the manifest's dpi
  static std::map<fs::path, bool> read;
  const fs::path folder = fs::path(file).parent_path();
  if (!read[folder]) {
    read[folder] = true;
    for (const char* name : {"MANIFEST.tsv", "manifest.tsv"})
      for (auto& row : read_manifest(folder / name)) dpi_of[(folder / row["file"]).string()] = row["dpi"];
  }
  const double area = double(page->width) * page->rows, a4 = 2480.0 * 3508.0;
  return dpi_of[file] == "300" && std::abs(area - a4) <= 0.12 * a4;
}

// Orvane_Run on a page through a session the caller keeps, timed end to end (import,
// analysis, turn or copy): how a batch of pages runs, every run after the first reusing
// the session's working storage.
double time_run_in_session(PageSession* session, const PageBitmap* page) {
  HGLOBAL block = page_bitmap_to_dib(page);
  auto start = Clock::now();
  Orvane_Run(session, block);
  const double milliseconds = since(start);
  GlobalFree(block);
  return milliseconds;
}

// The library through its exports in a session of its own, timed end to end (import,
// analysis, turn or copy; a first run pays for the session's working storage), and its
// counters for the table.
Outcome run_library(const PageBitmap* page) {
  Outcome outcome;
  HGLOBAL block = page_bitmap_to_dib(page);
  PageSession* session = Orvane_Init(nullptr, nullptr);
  auto start = Clock::now();
  int32_t status = Orvane_Run(session, block);
  outcome.milliseconds = since(start);
  Orvane_Done(session);
  GlobalFree(block);

  OrientationVote vote{};
  {
    RunLockGuard lock;
    page_orientation_vote(page, &vote);
  }
  const int f = vote.first_row_disagreements, l = vote.last_row_disagreements;
  if (status != 0) {
    outcome.verdict = Verdict::kNone;
    outcome.detail = "status " + std::to_string(status);
    return outcome;
  }
  // The library itself keeps a page whose counters are equal: that is no decision.
  outcome.verdict = f == l ? Verdict::kNone : (vote.upside_down ? Verdict::kUpsideDown : Verdict::kUpright);
  outcome.margin = f + l > 0 ? std::abs(f - l) / double(f + l) : 0;
  char detail[64];
  std::snprintf(detail, sizeof detail, "F=%d L=%d", f, l);
  outcome.detail = detail;
  return outcome;
}

// The library's own analysis and rule alone, timed in process (no import, no turn): the
// reference for the cost of the combined decision.
double time_library_vote(const PageBitmap* page) {
  OrientationVote vote{};
  RunLockGuard lock;
  auto start = Clock::now();
  page_orientation_vote(page, &vote);
  return since(start);
}

// The combined decision (library rule + marks cue), timed in process like the above.
Outcome run_combined(const PageBitmap* page) {
  Outcome outcome;
  CombinedDecision decision{};
  int32_t status = 0;
  {
    RunLockGuard lock;
    auto start = Clock::now();
    status = decide_page_orientation(page, &decision, nullptr);
    outcome.milliseconds = since(start);
  }
  if (status != 0) {
    outcome.detail = "status " + std::to_string(status);
    return outcome;
  }
  if (decision.verdict != CUE_NO_DECISION)
    outcome.verdict = decision.verdict == CUE_UPSIDE_DOWN ? Verdict::kUpsideDown : Verdict::kUpright;
  outcome.margin = decision.confidence_permille / 1000.0;
  outcome.decided_by = decided_by_name(decision.rule);
  // a, b: marks beyond the bands on the last-row and first-row side; s: the same beside small
  // letters; i: dots inside the bands at the first-row and last-row edge; h: character
  // height; c: confidence; r: combined reason * 10 + marks reason; n: lines leaning either
  // way; e: letters, those reaching beyond the band on the last-row and first-row side; f:
  // letters of the lines of small letters; k:
  // band ink in the first-row and last-row thirds; p: bands densest on either half; g: line
  // pairs, ragged at the right, ragged at the left.
  const MarksCue& m = decision.marks;
  // x: line-shape cue verdict, reason, distances to the nearest upright and turned
  // prototypes (per mille), gap (per mille), nearest prototype, distance per mille of its
  // radius; m: the orientation model's score (positive reads upright).
  char detail[360];
  std::snprintf(detail, sizeof detail,
                "%-7s a%d b%d s%d/%d i%d/%d h%d c%d r%d n%d/%d e%d/%d/%d f%d k%lld/%lld p%d/%d g%d/%d/%d x%d/%d/%d/%d/%d/%d/%d m%.2f",
                decided_by_name(decision.rule), m.beyond_last,
                m.beyond_first, m.small_beyond_last, m.small_beyond_first, m.inside_first, m.inside_last,
                m.char_height, decision.confidence_permille, decision.reason * 10 + m.reason, m.lines_upright,
                m.lines_upside_down, m.letters, m.reach_last, m.reach_first, m.small_letters,
                static_cast<long long>(m.band_ink_first), static_cast<long long>(m.band_ink_last),
                m.band_peaks_first, m.band_peaks_last, decision.line_ends.pairs, decision.line_ends.ragged_right,
                decision.line_ends.ragged_left, decision.shape.verdict, decision.shape.reason,
                decision.shape.upright_distance, decision.shape.turned_distance, decision.shape.gap_permille, decision.shape.prototype,
                decision.shape.reach_permille, decision.model_score_milli / 1000.0);
  outcome.detail = detail;
  return outcome;
}

// Leptonica wants top-down rows of 32-bit words, 1 = black.
PIX* to_pix(const PageBitmap* page) {
  PIX* pix = pixCreate(page->width, page->rows, 1);
  l_uint32* data = pixGetData(pix);
  const int wpl = pixGetWpl(pix);
  for (int y = 0; y < page->rows; ++y) {
    const uint8_t* src = page->first_row + static_cast<ptrdiff_t>(page->rows - 1 - y) * page->stride;
    uint8_t* dst = reinterpret_cast<uint8_t*>(data + static_cast<ptrdiff_t>(y) * wpl);
    for (int k = 0; k < page->stride; ++k) dst[k] = page->ink_is_zero ? static_cast<uint8_t>(~src[k]) : src[k];
  }
  pixEndianByteSwap(pix);
  // Clear the padding beyond the width.
  pixSetPadBits(pix, 0);
  return pix;
}

constexpr float kLeptonicaMinConfidence = 8.0f;  // Leptonica's own default for a decision

Outcome run_leptonica(const PageBitmap* page) {
  Outcome outcome;
  PIX* pix = to_pix(page);
  float confidence = 0;
  auto start = Clock::now();
  pixUpDownDetect(pix, &confidence, 0, 0, 0);
  outcome.milliseconds = since(start);
  pixDestroy(&pix);
  if (std::fabs(confidence) >= kLeptonicaMinConfidence)
    outcome.verdict = confidence > 0 ? Verdict::kUpright : Verdict::kUpsideDown;
  char detail[64];
  std::snprintf(detail, sizeof detail, "conf=%.1f", confidence);
  outcome.detail = detail;
  return outcome;
}

Outcome run_tesseract(const PageBitmap* page, const fs::path& scratch) {
  Outcome outcome;
  HGLOBAL block = page_bitmap_to_dib(page);
  imaging::Image image;
  image.create_from_global(block);
  GlobalFree(block);
  const fs::path file = scratch / "page.png";
  std::string error;
  if (!imaging::write_image_file(image, file.string(), {}, &error)) {
    outcome.detail = error;
    return outcome;
  }
  const std::string command = "tesseract '" + file.string() + "' - --psm 0 2>&1";
  auto start = Clock::now();
  FILE* pipe = popen(command.c_str(), "r");
  std::string output;
  char buffer[512];
  while (pipe != nullptr && std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
  if (pipe != nullptr) pclose(pipe);
  outcome.milliseconds = since(start);
  size_t at = output.find("Orientation in degrees:");
  if (at != std::string::npos) {
    int degrees = std::atoi(output.c_str() + at + std::strlen("Orientation in degrees:"));
    if (degrees == 0) outcome.verdict = Verdict::kUpright;
    else if (degrees == 180) outcome.verdict = Verdict::kUpsideDown;
    outcome.detail = "deg=" + std::to_string(degrees);
  } else {
    outcome.detail = "no answer";
  }
  return outcome;
}

// Lists the core bands and the counted marks of one page (rows as the library numbers
// them: row 0 is the bottom of the page).
int print_marks(const std::string& file) {
  std::string error;
  PageBitmap* page = load_page(file, &error);
  if (page == nullptr) {
    std::cerr << file << ": " << error << "\n";
    return 1;
  }
  CombinedDecision decision{};
  MarksEvidence evidence{};
  ComponentList components{};
  AnalysisParams params{};
  {
    RunLockGuard lock;
    analyse_page(page, kOrientationSizeThreshold, &components, &params);
    combine_orientation_cues(&params.runs, &components, &decision, &evidence);
  }
  for (int32_t i = 0; i < evidence.band_count; ++i) {
    const CoreBand& b = evidence.bands[i];
    std::printf("band line %d columns %d-%d rows %d-%d\n", b.line, b.left, b.right, b.first_row, b.last_row);
  }
  const char* kinds[] = {"beyond-last", "beyond-first", "inside-first", "inside-last"};
  for (int32_t i = 0; i < evidence.mark_count; ++i) {
    const CountedMark& m = evidence.marks[i];
    const Component& c = components.items[m.component];
    std::printf("mark %s line %d box %d-%d x %d-%d\n", kinds[m.kind], m.line, c.left, c.right, c.first_row, c.last_row);
  }
  release_marks_evidence(&evidence);
  free_component_list(&components);
  free_kept_runs(&params);
  free_page(page);
  return 0;
}

// One page side's verdict in a manifest of an evaluation run.
struct SideVerdict {
  std::string page;  // set/file name
  int truth;         // 0 or 180
  std::string verdict;
  std::string decided_by;
};

void write_side_verdicts(const fs::path& path, const std::vector<SideVerdict>& sides) {
  std::ofstream out(path);
  out << "page\ttruth\tverdict\tdecided_by\n";
  for (const SideVerdict& side : sides)
    out << side.page << "\t" << side.truth << "\t" << side.verdict << "\t" << side.decided_by << "\n";
}

std::vector<SideVerdict> read_side_verdicts(const fs::path& path) {
  std::vector<SideVerdict> sides;
  for (auto& row : read_manifest(path))
    sides.push_back({row["page"], std::atoi(row["truth"].c_str()), row["verdict"], row["decided_by"]});
  return sides;
}

// Prints the page sides whose verdict differs from the manifest of an earlier run, and how
// many became right, wrong or undecided.
void print_flips(const std::vector<SideVerdict>& before, const std::vector<SideVerdict>& now) {
  std::map<std::pair<std::string, int>, const SideVerdict*> old;
  for (const SideVerdict& side : before) old[{side.page, side.truth}] = &side;
  auto outcome = [](const std::string& verdict, int truth) {
    if (verdict == "none") return "none";
    return (verdict == "180") == (truth == 180) ? "right" : "WRONG";
  };
  std::map<std::string, int> changes;
  std::printf("\nPage sides whose verdict changed against the manifest given:\n");
  for (const SideVerdict& side : now) {
    auto found = old.find({side.page, side.truth});
    if (found == old.end() || found->second->verdict == side.verdict) continue;
    const std::string change = std::string(outcome(found->second->verdict, side.truth)) + " -> " +
                               outcome(side.verdict, side.truth);
    ++changes[change];
    std::printf("  %-40s truth %3d  %s (%s) -> %s (%s)\n", side.page.c_str(), side.truth,
                found->second->verdict.c_str(), found->second->decided_by.c_str(), side.verdict.c_str(),
                side.decided_by.c_str());
  }
  for (const auto& [change, count] : changes) std::printf("  %s: %d\n", change.c_str(), count);
  if (changes.empty()) std::printf("  none\n");
}

void print_tally(const char* name, const Tally& tally, double reference_ms) {
  std::printf("  %-12s correct %4d  wrong %4d  none %4d  mean %8.2f ms/page", name, tally.correct, tally.wrong,
              tally.none, tally.timed ? tally.milliseconds / tally.timed : 0.0);
  if (reference_ms > 0 && tally.timed) std::printf("  (%.0f x ours)", tally.milliseconds / tally.timed / reference_ms);
  std::printf("\n");
  if (!tally.wrong_margins.empty()) {
    std::printf("  %-12s confidence of wrong verdicts:", "");
    for (double m : tally.wrong_margins) std::printf(" %.3f", m);
    std::printf("\n");
  }
}

// --- Every page each of the four ways (--angles) ---

// A rotation verdict: the clockwise degrees that make the page upright, -1 for none.
struct AngleOutcome {
  int rotation = -1;
  double milliseconds = 0;
};

struct AngleTally {
  int right = 0, wrong = 0, none = 0;
  void add(int rotation, int needed) {
    if (rotation < 0) ++none;
    else if (rotation == needed) ++right;
    else ++wrong;
  }
};

AngleOutcome angles_default(const PageBitmap* page) {
  AngleOutcome outcome;
  RotationDecision decision{};
  RunLockGuard lock;
  auto start = Clock::now();
  const int32_t status = decide_page_rotation(page, &decision);
  outcome.milliseconds = since(start);
  if (status == 0 && decision.verdict != ROTATION_NO_DECISION) outcome.rotation = decision.rotation;
  return outcome;
}

AngleOutcome angles_combined(const PageBitmap* page) {
  AngleOutcome outcome;
  CombinedDecision decision{};
  RunLockGuard lock;
  auto start = Clock::now();
  const int32_t status = decide_page_orientation(page, &decision, nullptr);
  outcome.milliseconds = since(start);
  if (status == 0 && decision.verdict != CUE_NO_DECISION) outcome.rotation = decision.verdict == CUE_UPSIDE_DOWN ? 180 : 0;
  return outcome;
}

AngleOutcome angles_leptonica(const PageBitmap* page) {
  AngleOutcome outcome;
  PIX* pix = to_pix(page);
  l_float32 up = 0, left = 0;
  l_int32 orient = L_TEXT_ORIENT_UNKNOWN;
  auto start = Clock::now();
  // Leptonica's own defaults: mincount 0, then its decision thresholds (0 for its defaults).
  if (pixOrientDetect(pix, &up, &left, 0, 0) == 0) makeOrientDecision(up, left, 0.0, 0.0, &orient, 0);
  outcome.milliseconds = since(start);
  pixDestroy(&pix);
  switch (orient) {
    case L_TEXT_ORIENT_UP: outcome.rotation = 0; break;
    case L_TEXT_ORIENT_LEFT: outcome.rotation = 90; break;  // text's top to the left
    case L_TEXT_ORIENT_DOWN: outcome.rotation = 180; break;
    case L_TEXT_ORIENT_RIGHT: outcome.rotation = 270; break;
    default: break;
  }
  return outcome;
}

AngleOutcome angles_tesseract(const PageBitmap* page, const fs::path& scratch) {
  AngleOutcome outcome;
  HGLOBAL block = page_bitmap_to_dib(page);
  imaging::Image image;
  image.create_from_global(block);
  GlobalFree(block);
  const fs::path file = scratch / "page.png";
  std::string error;
  if (!imaging::write_image_file(image, file.string(), {}, &error)) return outcome;
  const std::string command = "tesseract '" + file.string() + "' - --psm 0 2>&1";
  auto start = Clock::now();
  FILE* pipe = popen(command.c_str(), "r");
  std::string output;
  char buffer[512];
  while (pipe != nullptr && std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
  if (pipe != nullptr) pclose(pipe);
  outcome.milliseconds = since(start);
  // "Rotate: R" is the clockwise turn that makes the page upright (a page whose text's top
  // points left reads "Orientation in degrees: 270, Rotate: 90").
  const size_t at = output.find("Rotate:");
  if (at != std::string::npos) outcome.rotation = std::atoi(output.c_str() + at + std::strlen("Rotate:")) % 360;
  return outcome;
}

// The page turned clockwise by quarters, as a new page (null when memory runs out).
PageBitmap* turned_by_quarters(const PageBitmap* page, int quarters) {
  auto* current = static_cast<PageBitmap*>(zero_alloc(1, sizeof(PageBitmap)));
  if (current == nullptr || page_bitmap_copy(page, current) != 0) {
    free_page(current);
    return nullptr;
  }
  for (int k = 0; k < quarters; ++k) {
    PageBitmap next{};
    if (turn_page_quarter_clockwise(current, &next) != 0) {
      free_page(current);
      return nullptr;
    }
    page_bitmap_clear(current);
    *current = next;
  }
  return current;
}

int run_angles(const std::vector<PageCase>& cases, bool use_leptonica, bool use_tesseract) {
  const fs::path scratch = fs::temp_directory_path() / ("orvane-eval-" + std::to_string(getpid()));
  fs::create_directories(scratch);
  const char* names[] = {"default", "combined", "leptonica", "tesseract"};
  std::map<std::string, AngleTally> tallies[4];
  // Time of the default decision and of the combined one, on sides lying upright or upside
  // down and on sides lying on their side.
  double time_sum[2][2] = {{0, 0}, {0, 0}};
  int time_count[2] = {0, 0};
  std::printf("%-34s %-22s %6s | %7s %7s | %7s %7s | %5s | %5s\n", "file", "group", "needed", "default", "ms",
              "comb", "ms", "lept", "tess");
  for (const PageCase& page_case : cases) {
    std::string error;
    PageBitmap* stored = load_page(page_case.file, &error);
    if (stored == nullptr) {
      std::printf("%-34s unreadable: %s\n", fs::path(page_case.file).filename().c_str(), error.c_str());
      continue;
    }
    if (&page_case == &cases.front()) angles_default(stored);  // the first touches untimed
    for (int quarters = 0; quarters < 4; ++quarters) {
      PageBitmap* page = turned_by_quarters(stored, quarters);
      if (page == nullptr) continue;
      // The stored page needs (360 - truth) clockwise; turned by 90 * quarters it needs that
      // much less.
      const int needed = ((360 - page_case.truth) % 360 - 90 * quarters + 720) % 360;
      const AngleOutcome outcomes[4] = {
          angles_default(page), angles_combined(page),
          use_leptonica ? angles_leptonica(page) : AngleOutcome{},
          use_tesseract ? angles_tesseract(page, scratch) : AngleOutcome{}};
      const int sideways = needed % 180 != 0 ? 1 : 0;
      time_sum[sideways][0] += outcomes[0].milliseconds;
      time_sum[sideways][1] += outcomes[1].milliseconds;
      ++time_count[sideways];
      const std::string name = fs::path(page_case.file).filename().string() + " +" + std::to_string(90 * quarters);
      auto shown = [](int rotation) { return rotation < 0 ? std::string("none") : std::to_string(rotation); };
      std::printf("%-34s %-22s %6d | %6s%s %7.2f | %7s %7.2f | %5s | %5s\n", name.c_str(), page_case.group.c_str(),
                  needed, shown(outcomes[0].rotation).c_str(),
                  outcomes[0].rotation >= 0 && outcomes[0].rotation != needed ? "!" : " ", outcomes[0].milliseconds,
                  shown(outcomes[1].rotation).c_str(), outcomes[1].milliseconds,
                  use_leptonica ? shown(outcomes[2].rotation).c_str() : "-",
                  use_tesseract ? shown(outcomes[3].rotation).c_str() : "-");
      std::fflush(stdout);
      const std::string angle = "angle " + std::to_string(needed);
      const std::vector<std::string> keys = {page_case.set + " / " + page_case.script + " / " + angle,
                                             page_case.set + " / " + page_case.script, page_case.set + " / " + angle,
                                             page_case.set};
      for (int k = 0; k < 4; ++k) {
        if ((k == 2 && !use_leptonica) || (k == 3 && !use_tesseract)) continue;
        for (const std::string& key : keys) tallies[k][key].add(outcomes[k].rotation, needed);
      }
      free_page(page);
    }
    free_page(stored);
  }
  fs::remove_all(scratch);
  std::printf("\nEach page lying each of the four ways; the rotation asked is the clockwise turn that\n"
              "makes it upright (right / wrong / none):\n");
  for (const auto& entry : tallies[0]) {
    std::printf(" %-40s", entry.first.c_str());
    for (int k = 0; k < 4; ++k) {
      if ((k == 2 && !use_leptonica) || (k == 3 && !use_tesseract)) continue;
      const AngleTally& t = tallies[k][entry.first];
      std::printf("  %s %3d/%3d/%3d", names[k], t.right, t.wrong, t.none);
    }
    std::printf("\n");
  }
  std::printf("\nTime per page side (analysis and decision, in process): upright or upside down: default %.2f ms,"
              " combined %.2f ms (%.2f x); sideways: default %.2f ms, combined %.2f ms (%.2f x)\n",
              time_count[0] ? time_sum[0][0] / time_count[0] : 0.0, time_count[0] ? time_sum[0][1] / time_count[0] : 0.0,
              time_sum[0][1] > 0 ? time_sum[0][0] / time_sum[0][1] : 0.0,
              time_count[1] ? time_sum[1][0] / time_count[1] : 0.0, time_count[1] ? time_sum[1][1] / time_count[1] : 0.0,
              time_sum[1][1] > 0 ? time_sum[1][0] / time_sum[1][1] : 0.0);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<fs::path> corpora;
  fs::path rendered, verdicts_out, compare_with;
  bool use_leptonica = true, use_tesseract = true, angles = false;
  std::string show_marks;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--corpus" && i + 1 < argc) corpora.push_back(argv[++i]);
    else if (arg == "--rendered" && i + 1 < argc) rendered = argv[++i];
    else if (arg == "--no-leptonica") use_leptonica = false;
    else if (arg == "--no-tesseract") use_tesseract = false;
    else if (arg == "--angles") angles = true;
    else if (arg == "--marks" && i + 1 < argc) show_marks = argv[++i];
    else if (arg == "--verdicts" && i + 1 < argc) verdicts_out = argv[++i];
    else if (arg == "--compare" && i + 1 < argc) compare_with = argv[++i];
    else {
      std::cerr << "usage: evaluate_orientation [--corpus DIR]... [--rendered DIR] [--no-leptonica] [--no-tesseract]"
                   " [--angles] [--verdicts OUT.tsv] [--compare OLD.tsv]\n";
      return 2;
    }
  }
  setMsgSeverity(L_SEVERITY_NONE);
  if (!show_marks.empty()) return print_marks(show_marks);

  std::vector<PageCase> cases;
  for (const fs::path& corpus : corpora)
    for (auto& row : read_manifest(corpus / "MANIFEST.tsv")) {
      const int truth = std::atoi(row["truth"].c_str());
      // Sideways pages are for the evaluation of all four ways only.
      if (truth != 0 && truth != 180 && !angles) continue;
      fs::path file = corpus / row["file"];
      // A real page may be stored as TIFF beside its BMP: read the TIFF, as scans come.
      if (fs::exists(fs::path(file).replace_extension(".tif"))) file.replace_extension(".tif");
      cases.push_back({file.string(), "real", script_of(row["script_language"]), script_of(row["script_language"]),
                       truth, kind_of(row["kind"])});
    }
  if (!rendered.empty())
    for (auto& row : read_manifest(rendered / "manifest.tsv"))
      cases.push_back({(rendered / row["file"]).string(), "rendered", row["language"] + " (" + row["script"] + ")",
                       row["script"] + (row["language"] == "grc" ? " polytonic" : ""), std::atoi(row["truth"].c_str()),
                       ""});
  if (cases.empty()) {
    std::cerr << "evaluate_orientation: no pages (give --corpus or --rendered)\n";
    return 2;
  }
  if (angles) return run_angles(cases, use_leptonica, use_tesseract);
  const fs::path scratch = fs::temp_directory_path() / ("orvane-eval-" + std::to_string(getpid()));
  fs::create_directories(scratch);

  // Tallies by key: "set / group" (language or script), "set / script", "set".
  std::map<std::string, Tally> library_tally, combined_tally, lept_tally, tess_tally;
  std::vector<SideVerdict> sides;  // the manifest of this run
  std::vector<double> library_ms, combined_ms;
  // Orvane_Run once more per page in one session kept for the whole evaluation, by key.
  PageSession* batch_session = Orvane_Init(nullptr, nullptr);
  std::map<std::string, std::pair<double, int>> batch_ms;
  std::printf("%-30s %-20s %5s | %5s %-15s %7s | %5s %-50s %7s | %5s %-10s %7s | %5s %7s\n", "file", "group",
              "truth", "lib", "counters", "ms", "comb", "cues", "ms", "lept", "conf", "ms", "tess", "ms");
  for (const PageCase& page_case : cases) {
    std::string error;
    PageBitmap* upright = load_page(page_case.file, &error);
    if (upright == nullptr) {
      std::printf("%-30s unreadable: %s\n", fs::path(page_case.file).filename().c_str(), error.c_str());
      continue;
    }
    PageBitmap* turned = turned_copy(upright);
    if (&page_case == &cases.front()) {
      // One untimed pass of the first page, so that no contender's time includes the
      // process's first touches of its code and of the heap.
      run_library(upright);
      time_run_in_session(batch_session, upright);
      if (use_leptonica) run_leptonica(upright);
    }
    for (int turn = 0; turn < 2; ++turn) {
      const PageBitmap* page = turn == 0 ? upright : turned;
      const int truth = (page_case.truth + 180 * turn) % 360;
      // The library's row and tally carry Orvane_Run end to end, the time the peers are
      // compared with; the combined decision is weighed against the analysis alone.
      Outcome library = run_library(page);
      const double batch_run_ms = time_run_in_session(batch_session, page);
      library_ms.push_back(time_library_vote(page));
      Outcome combined = run_combined(page);
      combined_ms.push_back(combined.milliseconds);
      Outcome lept = use_leptonica ? run_leptonica(page) : Outcome{};
      Outcome tess = use_tesseract ? run_tesseract(page, scratch) : Outcome{};
      std::string name = fs::path(page_case.file).filename().string() + (turn ? " (turned)" : "");
      const bool combined_wrong = combined.verdict != Verdict::kNone && (combined.verdict == Verdict::kUpsideDown) != (truth == 180);
      std::printf("%-30s %-20s %5d | %5s %-15s %7.2f | %5s%s %-110s %7.2f | %5s %-10s %7.1f | %5s %7.0f\n", name.c_str(),
                  page_case.group.c_str(), truth, verdict_name(library.verdict), library.detail.c_str(),
                  library.milliseconds, verdict_name(combined.verdict), combined_wrong ? "!" : " ",
                  combined.detail.c_str(), combined.milliseconds, use_leptonica ? verdict_name(lept.verdict) : "-",
                  lept.detail.c_str(), lept.milliseconds, use_tesseract ? verdict_name(tess.verdict) : "-",
                  tess.milliseconds);
      std::fflush(stdout);
      std::vector<std::string> keys = {page_case.set + " / " + page_case.script, page_case.set};
      if (page_case.group != page_case.script) keys.push_back(page_case.set + " / " + page_case.group);
      if (!page_case.kind.empty()) keys.push_back(page_case.set + " / kind: " + page_case.kind);
      sides.push_back({page_case.set + "/" + fs::path(page_case.file).filename().string(), truth,
                       verdict_name(combined.verdict), combined.decided_by});
      // The A4 pages at 300 dpi once more on their own (a key without "/": a total, timed
      // against the peers like the others).
      if (is_a4_at_300_dpi(page_case.file, upright)) keys.push_back(page_case.set + ", A4 300 dpi");
      for (const std::string& key : keys) {
        library_tally[key].add(library, truth);
        batch_ms[key].first += batch_run_ms;
        ++batch_ms[key].second;
        combined_tally[key].add(combined, truth);
        if (use_leptonica) lept_tally[key].add(lept, truth);
        if (use_tesseract) tess_tally[key].add(tess, truth);
      }
    }
    free_page(turned);
    free_page(upright);
  }
  fs::remove_all(scratch);
  Orvane_Done(batch_session);

  auto print_key = [&](const std::string& key) {
    std::printf(" %s\n", key.c_str());
    print_tally("library", library_tally[key], 0);
    print_tally("combined", combined_tally[key], 0);
    if (use_leptonica) print_tally("leptonica", lept_tally[key], 0);
    if (use_tesseract) print_tally("tesseract", tess_tally[key], 0);
  };
  // Real scans first: they are what the decision is for; the renders after them.
  for (const char* set : {"real", "rendered"}) {
    if (library_tally.count(set) == 0) continue;
    const std::string prefix = std::string(set) + " / ";
    std::printf("\n%s, each page upright and turned (correct / wrong / none):\n",
                std::string(set) == "real" ? "Real scans" : "Rendered pages");
    std::printf(" by script:\n");
    for (const auto& entry : library_tally)
      if (entry.first.rfind(prefix, 0) == 0 && entry.first.find("kind: ") == std::string::npos &&
          entry.first.find('(') == std::string::npos)
        print_key(entry.first);
    std::printf(" by kind of page:\n");
    for (const auto& entry : library_tally)
      if (entry.first.rfind(prefix + "kind: ", 0) == 0) print_key(entry.first);
    if (std::string(set) == "rendered") {
      std::printf(" by language:\n");
      for (const auto& entry : library_tally)
        if (entry.first.rfind(prefix, 0) == 0 && entry.first.find('(') != std::string::npos) print_key(entry.first);
    }
    std::printf(" all:\n");
    print_key(set);
  }
  std::printf("\nTotals:\n");
  for (const auto& entry : library_tally)
    if (entry.first.find('/') == std::string::npos && entry.first != "real" && entry.first != "rendered")
      print_key(entry.first);

  if (!verdicts_out.empty()) write_side_verdicts(verdicts_out, sides);
  if (!compare_with.empty()) print_flips(read_side_verdicts(compare_with), sides);

  // Speed against the peers: Orvane_Run end to end (import, analysis, turn or copy) against
  // each peer's detection on the same pages, in this one run; Orvane_Run both in a new
  // session for every page and in one session for all of them (a batch).
  std::printf("\nOrvane_Run against the peers (mean per page, same pages, this run):\n");
  for (const auto& entry : library_tally) {
    if (entry.first.find('/') != std::string::npos || entry.second.timed == 0) continue;
    const double ours = entry.second.milliseconds / entry.second.timed;
    const auto& batch = batch_ms[entry.first];
    const double ours_batch = batch.second ? batch.first / batch.second : 0.0;
    std::printf(" %s: Orvane_Run %.2f ms in a new session per page, %.2f ms in one session\n", entry.first.c_str(),
                ours, ours_batch);
    const Tally* peers[] = {use_leptonica ? &lept_tally[entry.first] : nullptr,
                            use_tesseract ? &tess_tally[entry.first] : nullptr};
    const char* names[] = {"Leptonica", "Tesseract"};
    for (int k = 0; k < 2; ++k) {
      if (peers[k] == nullptr || peers[k]->timed == 0) continue;
      const double theirs = peers[k]->milliseconds / peers[k]->timed;
      std::printf("   %s %.2f ms: %.1f x ours per new session, %.1f x ours in one session\n", names[k], theirs,
                  ours > 0 ? theirs / ours : 0.0, ours_batch > 0 ? theirs / ours_batch : 0.0);
    }
  }

  // Cost: the combined decision against the library's own analysis and rule on the same
  // pages, both in process.
  auto median = [](std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
  };
  double library_sum = 0, combined_sum = 0;
  for (double v : library_ms) library_sum += v;
  for (double v : combined_ms) combined_sum += v;
  std::printf("\nTime per page (analysis and decision, in process): library rule mean %.2f ms, median %.2f ms;"
              " combined mean %.2f ms, median %.2f ms; ratio of means %.2f\n",
              library_ms.empty() ? 0 : library_sum / library_ms.size(), median(library_ms),
              combined_ms.empty() ? 0 : combined_sum / combined_ms.size(), median(combined_ms),
              library_sum > 0 ? combined_sum / library_sum : 0);
  return 0;
}
