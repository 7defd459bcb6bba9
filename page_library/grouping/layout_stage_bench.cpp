// Times the component stage, the grouping, the line statistics and the line merging on
// rendered pages of text: an A4 page at 300 dpi and a dense A4 page at 600 dpi. Prints
// figures; not a test. One-bit BMP files named on the command line are timed as well.
//   orvane_layout_bench [page.bmp ...]
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "components/component_stage.h"
#include "frame/allocator.h"
#include "frame/status.h"
#include "grouping/component_grouping.h"
#include "lines/line_merging.h"
#include "lines/line_merging_reference.h"
#include "lines/line_records.h"
#include "lines/line_spacing.h"
#include "grouping/rendered_page_params.h"
#include "text_page.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A one-bit BMP file whose pixels follow its 40-byte header and two palette entries, read
// through the DIB exchange of the test support. Empty when the file is not of that kind.
textpage::BilevelPage read_bmp(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  textpage::BilevelPage page;
  if (bytes.size() < 62 || bytes[0] != 'B' || bytes[1] != 'M' || bytes[10] != 62) return page;
  HGLOBAL block = GlobalAlloc(GHND, bytes.size() - 14);
  void* dib = GlobalLock(block);
  if (dib == nullptr) return page;
  std::memcpy(dib, bytes.data() + 14, bytes.size() - 14);
  GlobalUnlock(block);
  page = textpage::from_dib(block);
  GlobalFree(block);
  return page;
}

int run(const char* name, const textpage::BilevelPage& page) {
  if (page.width == 0) {
    std::printf("%s: no page\n", name);
    return 1;
  }
  AnalysisParams params = params_keeping_runs(page);

  ComponentList components{};
  auto t = Clock::now();
  int32_t status = find_components(&params, &components);
  const double components_ms = ms_since(t);
  if (status != STATUS_OK) return std::printf("%s: status %d\n", name, status), 1;

  ChainNodeList nodes{};
  int32_t* labels = nullptr;
  int32_t chain_count = 0;
  t = Clock::now();
  status = group_components(&components, &params.runs, &nodes, &labels, kDefaultSizeThreshold,
                            &chain_count);
  const double grouping_ms = ms_since(t);
  if (status != STATUS_OK) return std::printf("%s: status %d\n", name, status), 1;

  LineRecordList lines{};
  t = Clock::now();
  status = build_line_records(&lines, &components, &nodes, chain_count, labels);
  const double lines_ms = ms_since(t);
  if (status != STATUS_OK) return std::printf("%s: status %d\n", name, status), 1;

  // The merge alone, and the all-pairs scan on the same chains.
  LineRecordList chains{};
  collect_chain_members(&chains, &nodes, chain_count, labels);
  for (int32_t i = 0; i < chains.count; ++i) compute_member_box(&chains.items[i], &components, &nodes);
  LineRecordList merged{};
  t = Clock::now();
  merge_chains_into_lines(&chains, &merged);
  const double merge_ms = ms_since(t);
  t = Clock::now();
  const std::vector<int32_t> numbers = line_merging_reference::all_pairs_line_numbers(chains);
  const double all_pairs_ms = ms_since(t);
  int32_t all_pairs_lines = 0;
  for (int32_t v : numbers) all_pairs_lines = v + 1 > all_pairs_lines ? v + 1 : all_pairs_lines;

  std::printf("%s: %d x %d, %d components, %d nodes, %d chains, %d lines (all pairs: %d)\n",
              name, page.width, page.height, components.count, nodes.count, chain_count,
              lines.count, all_pairs_lines);
  std::printf("  component stage %8.1f ms\n  grouping        %8.1f ms\n"
              "  line statistics %8.1f ms (merge %.2f ms; all-pairs scan %.1f ms)\n",
              components_ms, grouping_ms, lines_ms, merge_ms, all_pairs_ms);

  release_line_records(&merged);
  release_line_records(&chains);
  release_line_records(&lines);
  release_chain_nodes(&nodes);
  zero_free(labels);
  free_kept_runs(&params);
  free_component_list(&components);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  textpage::TextPageSpec a4;  // A4 at 300 dpi, 11 pt
  textpage::TextPageSpec dense;
  dense.width = 4960;  // A4 at 600 dpi, 6 pt, tight lines
  dense.height = 7016;
  dense.dpi = 600;
  dense.point_size = 6.0;
  dense.line_spacing = 1.15;
  dense.margin = 150;
  int failed = run("A4 300 dpi", textpage::render_text_page(a4)) |
               run("A4 600 dpi dense", textpage::render_text_page(dense));
  for (int k = 1; k < argc; ++k) failed |= run(argv[k], read_bmp(argv[k]));
  return failed;
}
