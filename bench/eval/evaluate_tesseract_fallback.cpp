// Measures the threshold of `orvane --fallback tesseract`: every real scan of the corpora
// whose manifest truth is 0, upright and turned by half a turn, is decided as the tool
// decides it (--decision combined) and handed to Tesseract's orientation detection as the
// fallback hands it (cli/tesseract_osd.h). Prints per page side Tesseract's orientation, its
// confidence and whether that answer is right, then for the page sides the decision leaves
// undecided how many each threshold would decide right and wrong, and the lowest threshold
// above every wrong answer.
//
//   evaluate_tesseract_fallback [--max-side N] [--no-dpi] [--undecided-only] [FOLDER...]
//
// FOLDER: a folder with a MANIFEST.tsv (columns file and truth); by default ../shared/corpus
// and ../shared/corpus-real beside the source tree, those that exist. --max-side: the long
// side above which a page is scaled down (default the tool's, kOsdMaxSide); --no-dpi: hand
// Tesseract no resolution, so that it estimates one; --undecided-only: ask Tesseract only
// about the page sides the decision leaves undecided (faster, fewer figures).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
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

enum class Outcome { kRight, kWrong, kSideways, kSilent, kNotAsked };

const char* outcome_name(Outcome outcome) {
  switch (outcome) {
    case Outcome::kRight: return "right";
    case Outcome::kWrong: return "WRONG";
    case Outcome::kSideways: return "sideways";
    case Outcome::kSilent: return "no answer";
    case Outcome::kNotAsked: break;
  }
  return "-";
}

struct Side {
  std::string name;          // file and side
  cli::Verdict truth;        // upright or upside down
  cli::Verdict decided;      // the combined decision's verdict
  cli::OsdAnswer answer;
  Outcome outcome = Outcome::kNotAsked;
  double milliseconds = 0.0;
};

Outcome judge(const cli::OsdAnswer& answer, cli::Verdict truth) {
  if (!answer.answered) return Outcome::kSilent;
  const cli::Verdict said = cli::tesseract_verdict(answer, 0.0);
  if (said == cli::Verdict::kNone) return Outcome::kSideways;
  return said == truth ? Outcome::kRight : Outcome::kWrong;
}

struct Settings {
  int32_t max_side = cli::kOsdMaxSide;
  bool pass_dpi = true;
  bool undecided_only = false;
  std::vector<fs::path> folders;
};

bool parse(int argc, char** argv, Settings* settings) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--max-side" && i + 1 < argc) {
      settings->max_side = std::atoi(argv[++i]);
      if (settings->max_side <= 0) return false;
    } else if (arg == "--no-dpi") {
      settings->pass_dpi = false;
    } else if (arg == "--undecided-only") {
      settings->undecided_only = true;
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
  side->name = name;
  side->truth = truth;
  const cli::PageDecision decision = cli::decide_image(combined, image);
  if (decision.status != 0) {
    std::fprintf(stderr, "%s: analysis failed (status %d)\n", name.c_str(), decision.status);
    return false;
  }
  side->decided = decision.verdict;
  if (settings.undecided_only && decision.verdict != cli::Verdict::kNone) return true;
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
  side->outcome = judge(side->answer, truth);
  return true;
}

void print_side(const Side& side) {
  std::printf("%-34s %-12s %-11s", side.name.c_str(), cli::verdict_name(side.truth),
              cli::verdict_name(side.decided));
  if (side.outcome == Outcome::kNotAsked) {
    std::printf(" %6s %7s  %-9s\n", "-", "-", "-");
    return;
  }
  if (side.answer.answered) {
    std::printf(" %6d %7.2f", side.answer.degrees, side.answer.confidence);
  } else {
    std::printf(" %6s %7s", "-", "-");
  }
  std::printf("  %-9s %7.0f ms  %s %.2f\n", outcome_name(side.outcome), side.milliseconds,
              side.answer.script.c_str(), side.answer.script_confidence);
}

// For the undecided sides: what each threshold (each confidence seen, just reached) decides.
void print_thresholds(const std::vector<Side>& sides) {
  std::set<double> candidates = {0.0};
  double highest_wrong = -1.0, highest_wrong_undecided = -1.0;
  for (const Side& side : sides) {
    if (side.outcome == Outcome::kRight || side.outcome == Outcome::kWrong) {
      candidates.insert(side.answer.confidence);
    }
    if (side.outcome == Outcome::kWrong) {
      highest_wrong = std::max(highest_wrong, side.answer.confidence);
      if (side.decided == cli::Verdict::kNone) {
        highest_wrong_undecided = std::max(highest_wrong_undecided, side.answer.confidence);
      }
    }
  }
  size_t undecided = 0;
  for (const Side& side : sides) undecided += side.decided == cli::Verdict::kNone ? 1 : 0;
  std::printf("\nundecided page sides: %zu\n", undecided);
  std::printf("%10s  %-28s  %s\n", "threshold", "undecided: right/wrong/none", "all asked: right/wrong");
  for (const double threshold : candidates) {
    size_t right = 0, wrong = 0, all_right = 0, all_wrong = 0;
    for (const Side& side : sides) {
      const bool decides = cli::tesseract_verdict(side.answer, threshold) != cli::Verdict::kNone;
      if (!decides) continue;
      const bool is_right = side.outcome == Outcome::kRight;
      (is_right ? all_right : all_wrong) += 1;
      if (side.decided == cli::Verdict::kNone) (is_right ? right : wrong) += 1;
    }
    std::printf("%10.2f  %8zu / %zu / %-14zu  %8zu / %zu\n", threshold, right, wrong,
                undecided - right - wrong, all_right, all_wrong);
  }
  std::printf("\nhighest confidence of a wrong answer: %.2f on all sides asked, %.2f on the "
              "undecided ones (-1: none)\n",
              highest_wrong, highest_wrong_undecided);
}

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  if (!parse(argc, argv, &settings)) {
    std::fprintf(stderr,
                 "usage: evaluate_tesseract_fallback [--max-side N] [--no-dpi] "
                 "[--undecided-only] [FOLDER...]\n");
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
  std::printf("%-34s %-12s %-11s %6s %7s  %-9s\n", "page side", "truth", "combined", "tess",
              "conf", "tess is");

  std::vector<Side> sides;
  for (const fs::path& folder : settings.folders) {
    for (auto& row : eval::read_manifest(folder / "MANIFEST.tsv")) {
      if (row["truth"] != "0") continue;
      const fs::path path = folder / row["file"];
      imaging::Image image;
      if (!image.load(path.string(), 0)) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), image.last_error().c_str());
        continue;
      }
      const std::string stem = path.stem().string();
      Side upright, turned;
      if (measure(image, stem + " up", cli::Verdict::kUpright, settings, &upright)) {
        print_side(upright);
        sides.push_back(upright);
      }
      image.turn_half();
      if (measure(image, stem + " turned", cli::Verdict::kUpsideDown, settings, &turned)) {
        print_side(turned);
        sides.push_back(turned);
      }
      std::fflush(stdout);
    }
  }
  print_thresholds(sides);
  return 0;
}
