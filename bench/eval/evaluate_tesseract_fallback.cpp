// Measures the threshold of `orvane --fallback tesseract`: every real scan of the corpora
// whose manifest truth is 0, upright and turned by half a turn, is decided as the tool
// decides it (--decision combined) and handed to Tesseract's orientation detection as the
// fallback hands it (cli/tesseract_osd.h). Prints per page side Tesseract's orientation, its
// confidence and whether that answer is right, and the confidence of the answer confirmed by
// the other side (confirmed_tesseract_answer, which the tool weighs); then for the page sides
// the decision leaves undecided how many each threshold would decide right and wrong, with
// confirmed answers (as the tool) and with single ones, and the highest wrong confidence.
//
//   evaluate_tesseract_fallback [--max-side N] [--no-dpi] [FOLDER...]
//
// FOLDER: a folder with a MANIFEST.tsv (columns file and truth); by default ../shared/corpus
// and ../shared/corpus-real beside the source tree, those that exist. --max-side: the long
// side above which a page is scaled down (default the tool's, kOsdMaxSide); --no-dpi: hand
// Tesseract no resolution, so that it estimates one.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "frame/page_bitmap.h"
#include "image.h"
#include "page_conversion.h"
#include "page_decision.h"
#include "page_files.h"
#include "tesseract_osd.h"

#ifndef ORVANE_SOURCE_DIR
#define ORVANE_SOURCE_DIR "."
#endif

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Settings {
  int32_t max_side = cli::kOsdMaxSide;
  bool pass_dpi = true;
  std::vector<fs::path> folders;
};

// One side of a page: the tool's decision and Tesseract's own answer about it.
struct Side {
  cli::Verdict truth = cli::Verdict::kNone;
  cli::Verdict decided = cli::Verdict::kNone;  // the combined decision's verdict
  bool asked = false;                          // false for a page without ink
  cli::OsdAnswer answer;
  cli::OsdAnswer confirmed;  // by the other side's answer
  double milliseconds = 0.0;
};

struct Page {
  std::string name;
  Side up, turned;
};

// Right or wrong when the answer would decide at threshold; none otherwise.
enum class Outcome { kRight, kWrong, kNone };

Outcome outcome(const cli::OsdAnswer& answer, cli::Verdict truth, double threshold) {
  const cli::Verdict said = cli::tesseract_verdict(answer, threshold);
  if (said == cli::Verdict::kNone) return Outcome::kNone;
  return said == truth ? Outcome::kRight : Outcome::kWrong;
}

const char* describe(const cli::OsdAnswer& answer, cli::Verdict truth) {
  if (!answer.answered) return "no answer";
  switch (outcome(answer, truth, 0.0)) {
    case Outcome::kRight: return "right";
    case Outcome::kWrong: return "WRONG";
    case Outcome::kNone: break;
  }
  return "sideways";
}

bool parse(int argc, char** argv, Settings* settings) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--max-side" && i + 1 < argc) {
      settings->max_side = std::atoi(argv[++i]);
      if (settings->max_side <= 0) return false;
    } else if (arg == "--no-dpi") {
      settings->pass_dpi = false;
    } else if (!arg.empty() && arg[0] != '-') {
      settings->folders.emplace_back(arg);
    } else {
      return false;
    }
  }
  if (settings->folders.empty()) {
    for (const char* name : {"corpus", "corpus-real"}) {
      const fs::path folder = fs::path(ORVANE_SOURCE_DIR) / ".." / "shared" / name;
      if (fs::exists(folder / "MANIFEST.tsv")) settings->folders.push_back(folder.lexically_normal());
    }
  }
  return true;
}

// Decides one side of a page as the tool does and asks Tesseract about it.
bool measure(const imaging::Image& image, const std::string& name, cli::Verdict truth,
             const Settings& settings, Side* side) {
  static const cli::DecisionMethod& combined = *cli::find_decision_method("combined");
  side->truth = truth;
  const cli::PageDecision decision = cli::decide_image(combined, image);
  if (decision.status != 0) {
    std::fprintf(stderr, "%s: analysis failed (status %d)\n", name.c_str(), decision.status);
    return false;
  }
  side->decided = decision.verdict;
  if (decision.reason == cli::NoDecisionReason::kNoInk) return true;  // the tool asks not

  PageBitmap page{};
  if (cli::page_from_image(image, &page) != 0) return false;
  const int32_t dpi = settings.pass_dpi ? image.y_resolution() : 0;
  const Clock::time_point start = Clock::now();
  const cli::OsdImage osd = cli::osd_image(page, dpi, settings.max_side);
  page_bitmap_clear(&page);
  std::string error;
  if (!cli::ask_tesseract_osd(osd, &side->answer, &error)) {
    std::fprintf(stderr, "%s: %s\n", name.c_str(), error.c_str());
    return false;
  }
  side->milliseconds = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  side->asked = true;
  return true;
}

void print_side(const std::string& name, const Side& side) {
  std::printf("%-34s %-12s %-11s", name.c_str(), cli::verdict_name(side.truth),
              cli::verdict_name(side.decided));
  if (!side.asked) {
    std::printf("  (no ink: not asked)\n");
    return;
  }
  if (side.answer.answered) {
    std::printf(" %5d %7.2f %-9s %9.2f", side.answer.degrees, side.answer.confidence,
                describe(side.answer, side.truth), side.confirmed.confidence);
  } else {
    std::printf(" %5s %7s %-9s %9s", "-", "-", "no answer", "-");
  }
  std::printf(" %6.0f ms  %s %.2f\n", side.milliseconds, side.answer.script.c_str(),
              side.answer.script_confidence);
}

// For the undecided sides: what each threshold (each confidence seen, just reached) decides
// with the answers chosen, and the highest confidence of a wrong one.
void print_thresholds(const std::vector<const Side*>& sides, const char* title,
                      cli::OsdAnswer Side::*which) {
  std::set<double> candidates = {0.0};
  double highest_wrong = -1.0;
  size_t undecided = 0;
  for (const Side* side : sides) {
    if (side->decided != cli::Verdict::kNone) continue;
    ++undecided;
    const cli::OsdAnswer& answer = side->*which;
    const Outcome o = outcome(answer, side->truth, 0.0);
    if (o != Outcome::kNone) candidates.insert(answer.confidence);
    if (o == Outcome::kWrong) highest_wrong = std::max(highest_wrong, answer.confidence);
  }
  std::printf("\n%s, on the %zu page sides the decision leaves undecided:\n", title, undecided);
  std::printf("%10s  %s\n", "threshold", "right / wrong / none");
  for (const double threshold : candidates) {
    size_t right = 0, wrong = 0;
    for (const Side* side : sides) {
      if (side->decided != cli::Verdict::kNone) continue;
      const Outcome o = outcome(side->*which, side->truth, threshold);
      right += o == Outcome::kRight ? 1 : 0;
      wrong += o == Outcome::kWrong ? 1 : 0;
    }
    std::printf("%10.2f  %zu / %zu / %zu\n", threshold, right, wrong, undecided - right - wrong);
  }
  std::printf("highest confidence of a wrong answer: %.2f (-1: none)\n", highest_wrong);
  size_t right = 0, wrong = 0;
  for (const Side* side : sides) {
    if (side->decided != cli::Verdict::kNone) continue;
    const Outcome o = outcome(side->*which, side->truth, cli::kTesseractMinConfidence);
    right += o == Outcome::kRight ? 1 : 0;
    wrong += o == Outcome::kWrong ? 1 : 0;
  }
  std::printf("at the tool's threshold %.2f: %zu right, %zu wrong\n", cli::kTesseractMinConfidence,
              right, wrong);
}

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  if (!parse(argc, argv, &settings)) {
    std::fprintf(stderr, "usage: evaluate_tesseract_fallback [--max-side N] [--no-dpi] [FOLDER...]\n");
    return 2;
  }
  if (settings.folders.empty()) {
    std::fprintf(stderr, "evaluate_tesseract_fallback: no corpus here (give FOLDER...)\n");
    return 2;
  }
  const std::string problem = cli::prepare_tesseract_osd();
  if (!problem.empty()) {
    std::fprintf(stderr, "evaluate_tesseract_fallback: %s\n", problem.c_str());
    return 1;
  }
  std::printf("max side %d, dpi %s\n", settings.max_side, settings.pass_dpi ? "from the file" : "none");
  std::printf("%-34s %-12s %-11s %5s %7s %-9s %9s\n", "page side", "truth", "combined", "tess",
              "conf", "tess is", "confirmed");

  std::vector<Page> pages;
  for (const fs::path& folder : settings.folders) {
    for (auto& row : eval::read_manifest(folder / "MANIFEST.tsv")) {
      if (row["truth"] != "0") continue;
      const fs::path path = folder / row["file"];
      imaging::Image image;
      if (!image.load(path.string(), 0)) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), image.last_error().c_str());
        continue;
      }
      Page page;
      page.name = path.stem().string();
      if (!measure(image, page.name, cli::Verdict::kUpright, settings, &page.up)) continue;
      image.turn_half();
      if (!measure(image, page.name, cli::Verdict::kUpsideDown, settings, &page.turned)) continue;
      page.up.confirmed = cli::confirmed_tesseract_answer(page.up.answer, page.turned.answer);
      page.turned.confirmed = cli::confirmed_tesseract_answer(page.turned.answer, page.up.answer);
      print_side(page.name + " up", page.up);
      print_side(page.name + " turned", page.turned);
      std::fflush(stdout);
      pages.push_back(page);
    }
  }
  std::vector<const Side*> sides;
  for (const Page& page : pages) {
    sides.push_back(&page.up);
    sides.push_back(&page.turned);
  }
  print_thresholds(sides, "Confirmed by the page turned (as the tool weighs)", &Side::confirmed);
  print_thresholds(sides, "Single answers", &Side::answer);
  return 0;
}
