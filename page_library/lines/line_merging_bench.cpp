// Times the line merging against the all-pairs scan on chain sets like those of dense
// pages, and checks that both give the same lines. Prints figures; not a test.
//   orvane_line_merging_bench [max_chains]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "frame/status.h"
#include "lines/line_merging.h"
#include "lines/line_merging_reference.h"

namespace {

// Elapsed wall time in seconds, measured on the steady clock so clock adjustments cannot make it
// negative.
double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// True only when both give the same number of lines and every line matches in box and in members,
// in the same order; it stops at the first difference.
bool same_lines(const LineRecordList& lines,
                const std::vector<line_merging_reference::ExpectedLine>& expected) {
  if (lines.count != int32_t(expected.size())) return false;
  for (int32_t l = 0; l < lines.count; ++l) {
    const LineRecord& got = lines.items[l];
    const auto& want = expected[size_t(l)];
    if (got.member_count != int32_t(want.members.size()) || got.top != want.top ||
        got.bottom != want.bottom || got.left != want.left || got.right != want.right) {
      return false;
    }
    for (int32_t m = 0; m < got.member_count; ++m) {
      if (got.members[m] != want.members[size_t(m)]) return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // With the default of 64000 the sizes run 1000, 4000, 16000, 64000; a non-numeric argument gives
  // 0, so only the header prints.
  const int32_t max_chains = argc > 1 ? std::atoi(argv[1]) : 64000;
  std::printf("%-22s %8s %8s %12s %12s %8s\n", "chain set", "chains", "lines", "merge (ms)",
              "all pairs (ms)", "same");
  for (int32_t n = 1000; n <= max_chains; n *= 4) {
    for (int shuffled = 0; shuffled <= 1; ++shuffled) {
      // The seed depends on the size and the order, so every row is repeatable from run to run yet
      // draws its own chain set.
      std::mt19937 rng(uint32_t(n) + uint32_t(shuffled));
      // 600 dpi newspaper text: about 60 rows from one line to the next.
      line_merging_reference::ChainSet set =
          line_merging_reference::text_like_chains(n, rng, shuffled != 0, 60);
      // The list points into the set's vectors, so the set must outlive every use of chains.
      LineRecordList chains = set.list();

      LineRecordList lines{};
      const auto start = std::chrono::steady_clock::now();
      const int32_t status = merge_chains_into_lines(&chains, &lines);
      const double merge_ms = 1000.0 * seconds_since(start);
      if (status != STATUS_OK) {
        std::printf("merge failed with status %d\n", status);
        return 1;
      }
      const auto start_all = std::chrono::steady_clock::now();
      const std::vector<int32_t> numbers = line_merging_reference::all_pairs_line_numbers(chains);
      const double all_ms = 1000.0 * seconds_since(start_all);
      // The reference numbers are turned into expected lines through the same set, so members come
      // out in chain order like the merge's.
      const bool same = same_lines(lines, set.lines_from_numbers(numbers));

      std::printf("%-22s %8d %8d %12.2f %12.1f %8s\n",
                  shuffled ? "text, random order" : "text, page order", n, lines.count, merge_ms,
                  all_ms, same ? "yes" : "NO");
      release_line_records(&lines);
      // Stops with 1 at the first mismatch, after its row has been printed and its lines released.
      if (!same) return 1;
    }
  }
  return 0;
}
