// Times the tool's decision on an A4 page at 300 dpi (real text rendered with a real font),
// upright and lying on its side, step by step: the page's analysis alone, the combined
// decision of up or down (analysis and cues), the letters' shapes (analysis and letters),
// and the four-way rotation decision as `orvane detect` runs it, with and without the
// letters (the lines alone). Medians and least of REPEATS runs each.
//
//   orvane_decision_bench [REPEATS] [PAGE_FILE...]
//
// A PAGE_FILE (any image the kit reads, reduced to 1 bit) is measured the same way.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "components/component_stage.h"
#include "decision/combined_decision.h"
#include "decision/letter_shape_cue.h"
#include "decision/quarter_turn.h"
#include "decision/rotation_decision.h"
#include "frame/allocator.h"
#include "frame/analysis_driver.h"
#include "frame/library_lock.h"
#include "frame/orientation_decision.h"
#include "frame/page_bitmap.h"
#include "image.h"
#include "text_page.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Figure {
  double median = 0;
  double least = 0;
};

Figure time_runs(int repeats, const std::function<void()>& run) {
  std::vector<double> times;
  run();  // the first run touches what the others reuse
  for (int i = 0; i < repeats; ++i) {
    const Clock::time_point start = Clock::now();
    run();
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return Figure{times[times.size() / 2], times.front()};
}

void analyse_only(const PageBitmap* page) {
  ComponentList components{};
  AnalysisParams params{};
  analyse_page(page, kOrientationSizeThreshold, &components, &params);
  free_component_list(&components);
  free_kept_runs(&params);
}

void analyse_and_read_letters(const PageBitmap* page) {
  ComponentList components{};
  AnalysisParams params{};
  if (analyse_page(page, kOrientationSizeThreshold, &components, &params) == 0) {
    LetterShapeCue cue{};
    measure_letter_shapes(&params.runs, &components, builtin_letter_shape_network(), &cue);
  }
  free_component_list(&components);
  free_kept_runs(&params);
}

void measure(const std::string& name, const PageBitmap* page, int repeats) {
  RunLockGuard lock;
  RotationDecision probe{};
  decide_page_rotation(page, &probe);
  std::printf("%s: %d x %d, %d letters read, rotation %d (%s)\n", name.c_str(), page->width, page->rows,
              probe.letter_shapes.letters, probe.rotation,
              probe.by_letter_shapes != 0 ? "decided by the letters" : "decided by the lines");
  const LetterShapeNetwork no_letters{};
  const struct {
    const char* what;
    std::function<void()> run;
  } steps[] = {
      {"analysis alone", [&] { analyse_only(page); }},
      {"combined decision, up or down",
       [&] {
         CombinedDecision decision{};
         decide_page_orientation(page, &decision, nullptr);
       }},
      {"analysis and letters' shapes", [&] { analyse_and_read_letters(page); }},
      {"rotation decision (detect)",
       [&] {
         RotationDecision decision{};
         decide_page_rotation(page, &decision);
       }},
      {"rotation decision, lines alone",
       [&] {
         RotationDecision decision{};
         decide_page_rotation(page, &decision, &no_letters);
       }},
  };
  for (const auto& step : steps) {
    const Figure f = time_runs(repeats, step.run);
    std::printf("  %-32s %8.3f ms median, %8.3f ms least\n", step.what, f.median, f.least);
  }
}

// The page as the decision reads it (reduced to 1 bit by the kit's rule); null when the
// file cannot be read.
PageBitmap* page_from_file(const std::string& path) {
  imaging::Image image(path.c_str(), imaging::kFormatUnknown);
  if (!image.is_valid()) return nullptr;
  if (image.bits_per_pixel() != 1 && !image.decrease_to_1bpp()) return nullptr;
  HGLOBAL block = image.copy_to_global();
  PageBitmap* page = block != nullptr ? page_bitmap_from_dib(block) : nullptr;
  if (block != nullptr) GlobalFree(block);
  return page;
}

void release(PageBitmap* page) {
  page_bitmap_clear(page);
  zero_free(page);
}

}  // namespace

int main(int argc, char** argv) {
  const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  textpage::TextPageSpec a4;
  const textpage::BilevelPage rendered = textpage::render_text_page(a4);
  if (rendered.width == 0) {
    std::fprintf(stderr, "orvane_decision_bench: no DejaVu font installed\n");
    return 1;
  }
  HGLOBAL block = textpage::to_dib(rendered);
  PageBitmap* upright = page_bitmap_from_dib(block);
  GlobalFree(block);
  if (upright == nullptr) return 1;
  measure("A4 300 dpi, 11 pt text, upright", upright, repeats);
  PageBitmap sideways{};
  if (turn_page_quarter_clockwise(upright, &sideways) == 0) {
    measure("the same page on its side", &sideways, repeats);
    page_bitmap_clear(&sideways);
  }
  release(upright);
  for (int i = 2; i < argc; ++i) {
    PageBitmap* page = page_from_file(argv[i]);
    if (page == nullptr) {
      std::printf("%s: not readable\n", argv[i]);
      continue;
    }
    measure(argv[i], page, repeats);
    release(page);
  }
  return 0;
}
