// Times the page library on an A4 page at 300 dpi and a dense A4 page at 600 dpi (pages of
// real text rendered with a real font), end to end through the exports and stage by stage,
// and reports the peak memory of a run against its budget: four times the page's packed
// size plus 16 bytes per run of ink.
//
//   orvane_page_bench [--exports-only] [--files-only] [REPEATS] [PAGE_FILE...]
//
// End to end, a page is run REPEATS times in a row on one session (as a caller that keeps
// its session for many pages), then REPEATS times on a new session each time. The stage
// by stage figures follow, unless --exports-only asks for the two loops alone (to count
// the system calls of the runs, e.g. under strace -c). Extra page files (1-bit BMP or
// PBM) are measured the same way; --files-only measures them alone, without the rendered
// pages (whose sizes would otherwise set the C library's allocation thresholds first).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "components/component_stage.h"
#include "frame/allocator.h"
#include "frame/analysis_params.h"
#include "frame/analysis_workspace.h"
#include "frame/half_turn.h"
#include "frame/library_lock.h"
#include "frame/orientation_decision.h"
#include "frame/page_bitmap.h"
#include "grouping/layout_stage.h"
#include "image.h"
#include "orvane.h"
#include "text_page.h"

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

double minimum(const std::vector<double>& values) {
  return values.empty() ? 0 : *std::min_element(values.begin(), values.end());
}

struct StageTimes {
  std::vector<double> kept_session, new_session, import, components, layout, decision, result;
};

int64_t count_runs(const RunTable& table) {
  int64_t runs = 0;
  for (int32_t r = 0; r < table.row_count; ++r) runs += table.rows[r].run_count;
  return runs;
}

void measure(const std::string& name, HGLOBAL block, int repeats, bool exports_only) {
  StageTimes t;
  int64_t run_peak = 0, runs = 0, chains_components = 0, run_allocations = 0;
  int64_t kept_allocations = 0, kept_bytes = 0, kept_peak = 0;
  int32_t status = 0;
  PageBitmap* probe = page_bitmap_from_dib(block);
  if (probe == nullptr) {
    std::printf("%s: not a 1-bit page\n", name.c_str());
    return;
  }
  const int64_t packed = int64_t{probe->stride} * probe->rows;
  {
    // The page's runs and components, for the budget and the heading.
    RunLockGuard lock;
    AnalysisParams params{probe->rows, probe->width, probe->stride, ANALYSIS_KEEP_RUNS,
                          probe->ink_is_zero, probe->first_row, {0, nullptr}};
    ComponentList components{0, nullptr};
    if (find_components(&params, &components) == 0) {
      runs = count_runs(params.runs);
      chains_components = components.count;
    }
    free_component_list(&components);
    free_kept_runs(&params);
  }

  // End to end through the exports, one session for every run. What the session holds
  // between runs (the last page, its result and whatever else it keeps) is counted once
  // the loop is over.
  {
    const int64_t before_session = alloc_outstanding_bytes();
    PageSession* session = Orvane_Init(nullptr, nullptr);
    for (int i = 0; i < repeats; ++i) {
      const int64_t calls_before = alloc_call_count();
      alloc_reset_peak();
      const auto start = Clock::now();
      status = Orvane_Run(session, block);
      t.kept_session.push_back(since(start));
      kept_allocations = alloc_call_count() - calls_before;
      kept_peak = std::max(kept_peak, alloc_peak_bytes() - before_session);
    }
    kept_bytes = alloc_outstanding_bytes() - before_session;
    Orvane_Done(session);
  }
  // A new session for every run: its peak memory is the whole of what a run needs.
  for (int i = 0; i < repeats; ++i) {
    PageSession* session = Orvane_Init(nullptr, nullptr);
    const int64_t before = alloc_outstanding_bytes();
    const int64_t calls_before = alloc_call_count();
    alloc_reset_peak();
    const auto start = Clock::now();
    status = Orvane_Run(session, block);
    t.new_session.push_back(since(start));
    run_peak = std::max(run_peak, alloc_peak_bytes() - before);
    run_allocations = alloc_call_count() - calls_before;
    Orvane_Done(session);
  }

  for (int i = 0; !exports_only && i < repeats; ++i) {
    // Stage by stage, as a run does them.
    RunLockGuard lock;
    auto start = Clock::now();
    PageBitmap* page = page_bitmap_from_dib(block);
    t.import.push_back(since(start));

    AnalysisParams params{page->rows, page->width, page->stride, ANALYSIS_KEEP_RUNS, page->ink_is_zero,
                          page->first_row, {0, nullptr}};
    ComponentList components{0, nullptr};
    start = Clock::now();
    int32_t stage = find_components(&params, &components);
    t.components.push_back(since(start));
    if (stage == 0) {
      LayoutParams layout{page->rows, page->width, 0, 1, page->ink_is_zero, 5, 0};
      start = Clock::now();
      run_layout_stage(&params, &components, &layout);
      t.layout.push_back(since(start));
      OrientationVote vote{};
      start = Clock::now();
      count_edge_disagreements(&params.runs, &components, nullptr, nullptr, &vote);
      t.decision.push_back(since(start));
      PageBitmap result{};
      start = Clock::now();
      if (vote.upside_down) {
        page_bitmap_init(page->rows, page->width, page_bitmap_stride(page->width), page->ink_is_zero, &result);
        turn_half(page, &result);
      } else {
        page_bitmap_copy(page, &result);
      }
      t.result.push_back(since(start));
      page_bitmap_clear(&result);
    }
    free_component_list(&components);
    free_kept_runs(&params);
    page_bitmap_clear(page);
    zero_free(page);
  }
  const double budget = static_cast<double>(run_memory_budget(packed, runs));
  std::printf("%s: %d x %d, %lld runs, %lld components, status %d\n", name.c_str(), probe->width, probe->rows,
              static_cast<long long>(runs), static_cast<long long>(chains_components), status);
  std::printf("  Orvane_Run, one session %8.3f ms median, %8.3f ms least (of %d); %lld allocations a run\n",
              median(t.kept_session), minimum(t.kept_session), repeats,
              static_cast<long long>(kept_allocations));
  std::printf("  Orvane_Run, new session %8.3f ms median, %8.3f ms least (of %d); %lld allocations a run\n",
              median(t.new_session), minimum(t.new_session), repeats,
              static_cast<long long>(run_allocations));
  const struct {
    const char* name;
    const std::vector<double>& times;
  } stages[] = {{"import", t.import},     {"components", t.components}, {"layout", t.layout},
                {"decision walk", t.decision}, {"turn or copy", t.result}};
  for (const auto& stage : stages) {
    if (stage.times.empty()) continue;
    std::printf("    %-14s  %8.3f ms median, %8.3f ms least\n", stage.name, median(stage.times),
                minimum(stage.times));
  }
  std::printf("  peak memory of a run %.2f MB on a new session, %.2f MB on one session (with what it"
              " kept); budget %.2f MB (%.0f%% of it); a session holds %.2f MB between runs\n",
              run_peak / 1e6, kept_peak / 1e6, budget / 1e6,
              100.0 * std::max(run_peak, kept_peak) / budget, kept_bytes / 1e6);
  page_bitmap_clear(probe);
  zero_free(probe);
}

}  // namespace

int main(int argc, char** argv) {
  bool exports_only = false;
  bool files_only = false;
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--exports-only") {
      exports_only = true;
    } else if (std::string(argv[i]) == "--files-only") {
      files_only = true;
    } else {
      args.emplace_back(argv[i]);
    }
  }
  const int repeats = !args.empty() ? std::max(1, std::atoi(args[0].c_str())) : 20;

  HGLOBAL block = nullptr;
  if (!files_only) {
    textpage::TextPageSpec a4;
    textpage::BilevelPage page300 = textpage::render_text_page(a4);
    if (page300.width == 0) {
      std::fprintf(stderr, "orvane_page_bench: no DejaVu font installed\n");
      return 1;
    }
    block = textpage::to_dib(page300);
    measure("A4 300 dpi, 11 pt text", block, repeats, exports_only);
    GlobalFree(block);
    block = textpage::to_dib(textpage::turn_half(page300));
    measure("A4 300 dpi, 11 pt text, upside down", block, repeats, exports_only);
    GlobalFree(block);

    textpage::TextPageSpec dense;
    dense.width = 4960;
    dense.height = 7016;
    dense.dpi = 600;
    dense.point_size = 7;
    dense.line_spacing = 1.2;
    dense.margin = 300;
    block = textpage::to_dib(textpage::render_text_page(dense));
    measure("A4 600 dpi, dense 7 pt text", block, std::max(1, repeats / 4), exports_only);
    GlobalFree(block);
  }
  for (size_t i = 1; i < args.size(); ++i) {
    imaging::Image image(args[i].c_str(), imaging::kFormatUnknown);
    if (!image.is_valid()) {
      std::printf("%s: %s\n", args[i].c_str(), image.last_error().c_str());
      continue;
    }
    if (image.bits_per_pixel() != 1) image.decrease_to_1bpp();
    block = image.copy_to_global();
    measure(args[i], block, repeats, exports_only);
    GlobalFree(block);
  }
  return 0;
}
