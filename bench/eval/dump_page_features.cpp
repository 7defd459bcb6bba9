// Dumps what the combined decision measures on every page of the evaluation's sets, upright
// and turned by half a turn, one tab-separated row a page side: the library's counters, the
// marks, line-ends and line-shape cues, the model's score and the decision. For designing
// and checking the decision offline (a script reads the rows); nothing here decides.
//
//   dump_page_features [--corpus DIR]... [--rendered DIR]... > features.tsv
//
// --corpus DIR:   a folder with MANIFEST.tsv (file, script_language, kind, truth, ...); only
//                 its pages whose truth is 0 or 180 are read.
// --rendered DIR: a folder written by render_script_pages (manifest.tsv and PBM pages).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "decision/combined_decision.h"
#include "frame/library_lock.h"
#include "page_files.h"

namespace fs = std::filesystem;

namespace {

struct PageCase {
  std::string file;
  std::string set;     // "real" or "rendered"
  std::string script;  // as the manifest writes it
  std::string kind;    // kind of page (real) or layout (rendered)
  int truth = 0;
};

void print_header() {
  std::printf(
      "set\tfile\tscript\tkind\ttruth\tstatus\tF\tL\tbeyond_last\tbeyond_first\tinside_first\tinside_last\t"
      "small_beyond_last\tsmall_beyond_first\tlines_upright\tlines_upside_down\tlines_used\tsmall_lines_used\t"
      "tiny_lines_used\tchar_height\tmarks_verdict\tmarks_reason\tletters\treach_last\treach_first\tsmall_letters\t"
      "band_ink_first\tband_ink_last\tband_peaks_first\tband_peaks_last\tend_pairs\tragged_right\tragged_left\t"
      "shape_verdict\tshape_reason\tshape_up\tshape_turned\tshape_gap\tshape_prototype\tshape_reach\tmodel_milli\t"
      "verdict\trule\tconfidence\n");
}

void print_row(const PageCase& page_case, int truth, int32_t status, const CombinedDecision& d) {
  const MarksCue& m = d.marks;
  const LineShapeCue& s = d.shape;
  std::printf(
      "%s\t%s\t%s\t%s\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t"
      "%lld\t%lld\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t%s\t%d\t%d\t%d\t%s\t%d\n",
      page_case.set.c_str(), fs::path(page_case.file).filename().c_str(), page_case.script.c_str(),
      page_case.kind.c_str(), truth, status, d.library.first_row_disagreements, d.library.last_row_disagreements,
      m.beyond_last, m.beyond_first, m.inside_first, m.inside_last, m.small_beyond_last, m.small_beyond_first,
      m.lines_upright, m.lines_upside_down, m.lines_used, m.small_lines_used, m.tiny_lines_used, m.char_height,
      m.verdict, m.reason, m.letters, m.reach_last, m.reach_first, m.small_letters,
      static_cast<long long>(m.band_ink_first), static_cast<long long>(m.band_ink_last), m.band_peaks_first,
      m.band_peaks_last, d.line_ends.pairs, d.line_ends.ragged_right, d.line_ends.ragged_left, s.verdict, s.reason,
      s.upright_distance, s.turned_distance, s.gap_permille,
      s.prototype >= 0 ? line_shape_prototype_name(s.prototype) : "-", s.reach_permille, d.model_score_milli,
      d.verdict, decision_rule_name(d.rule)[0] ? decision_rule_name(d.rule) : "-", d.confidence_permille);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<PageCase> cases;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    const fs::path folder = argv[i + 1];
    if (option == "--corpus") {
      for (auto& row : eval::read_manifest(folder / "MANIFEST.tsv")) {
        const int truth = std::atoi(row["truth"].c_str());
        if (truth != 0 && truth != 180) continue;
        fs::path file = folder / row["file"];
        // The real sets hold each page as TIFF (and some as BMP too): read the TIFF.
        if (fs::exists(fs::path(file).replace_extension(".tif"))) file.replace_extension(".tif");
        cases.push_back({file.string(), "real", row["script_language"], row["kind"], truth});
      }
    } else if (option == "--rendered") {
      for (auto& row : eval::read_manifest(folder / "manifest.tsv"))
        cases.push_back({(folder / row["file"]).string(), "rendered", row["language"] + " (" + row["script"] + ")",
                         row["dpi"] + " dpi, " + row["layout"], std::atoi(row["truth"].c_str())});
    } else {
      std::cerr << "usage: dump_page_features [--corpus DIR]... [--rendered DIR]...\n";
      return 2;
    }
  }
  print_header();
  for (const PageCase& page_case : cases) {
    std::string error;
    PageBitmap* upright = eval::load_page(page_case.file, &error);
    if (upright == nullptr) {
      std::cerr << page_case.file << ": " << error << "\n";
      continue;
    }
    PageBitmap* turned = eval::turned_copy(upright);
    for (int turn = 0; turn < 2; ++turn) {
      CombinedDecision decision{};
      int32_t status = 0;
      {
        RunLockGuard lock;
        status = decide_page_orientation(turn == 0 ? upright : turned, &decision, nullptr);
      }
      print_row(page_case, (page_case.truth + 180 * turn) % 360, status, decision);
    }
    std::fflush(stdout);
    eval::free_page(turned);
    eval::free_page(upright);
  }
  return 0;
}
