// Prints the text-axis cue (decision/text_axis.h) and the rotation decision
// (decision/rotation_decision.h) of pages, each turned by 0, 90, 180 and 270 degrees
// clockwise, one line a page side: file, turn, the letters' shapes ("shapes": letters read,
// their rotation, margin, 1 when they decided, 1 when they settled the page at once, the
// typical letter size, the letters' votes for each rotation and their axis reading
// columns_milli), the two profile shapes (extent, low positions per mille, peaks), the axis
// the profiles read and the rule that read it, the letters on lines along the rows and the
// columns, the rotation the lines alone give (-1 for none), the axis choice, the rotation and
// whether it is right. The numbers of the axis
// rules and of the letters' margins were set from its output on rendered pages
// (render_script_pages --scan-like).
//
//   measure_text_axis PAGE...
// A PAGE is any image the kit reads; a folder with manifest.tsv or MANIFEST.tsv stands for
// its pages whose truth is 0.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "decision/quarter_turn.h"
#include "decision/rotation_decision.h"
#include "decision/text_axis.h"
#include "frame/page_bitmap.h"
#include "page_files.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> pages_of(const std::string& argument) {
  if (!fs::is_directory(argument)) return {argument};
  std::vector<std::string> pages;
  for (const char* name : {"manifest.tsv", "MANIFEST.tsv"}) {
    const fs::path manifest = fs::path(argument) / name;
    if (!fs::exists(manifest)) continue;
    for (auto& row : eval::read_manifest(manifest)) {
      if (row["truth"] != "0") continue;
      fs::path file = fs::path(argument) / row["file"];
      const fs::path tif = fs::path(file).replace_extension(".tif");
      if (fs::exists(tif)) file = tif;
      pages.push_back(file.string());
    }
    break;
  }
  return pages;
}

void print_side(const std::string& file, int turn, const PageBitmap* page) {
  RotationDecision decision{};
  if (decide_page_rotation(page, &decision) != 0) return;
  // The lines alone, for weighing the letters against them.
  RotationDecision lines{};
  const LetterShapeNetwork no_letters{};
  if (decide_page_rotation(page, &lines, &no_letters) != 0) return;
  const TextAxisCue& cue = decision.cue;
  const int32_t right = (360 - turn) % 360;
  const LetterShapeCue& shapes = decision.letter_shapes;
  std::printf("%s\t%d\tshapes %d %d %d %d %d %d votes %d %d %d %d axis %d\trows %d/%d/%d\tcolumns %d/%d/%d\t%s\t%s\tletters %d/%d\tFL %d %d / %d %d\tverdicts %d %d\tlines alone %d\t%s\t%d\t%s\n", file.c_str(),
              turn, shapes.letters, shapes.rotation * 90, shapes.margin_milli, decision.by_letter_shapes, decision.axis_choice == AXIS_CHOICE_LETTERS ? 1 : 0, shapes.typical_size, shapes.votes[0], shapes.votes[1], shapes.votes[2], shapes.votes[3], shapes.columns_milli, cue.rows.extent, cue.rows.low_permille, cue.rows.peaks, cue.columns.extent,
              cue.columns.low_permille, cue.columns.peaks, text_axis_name(cue.axis), axis_rule_name(cue.rule),
              decision.row_letters, decision.column_letters, decision.row_vote.first_row_disagreements,
              decision.row_vote.last_row_disagreements, decision.column_vote.first_row_disagreements,
              decision.column_vote.last_row_disagreements, decision.row_verdict, decision.column_verdict,
              lines.verdict == ROTATION_NO_DECISION ? -1 : lines.rotation, axis_choice_name(decision.axis_choice),
              decision.rotation,
              decision.verdict == ROTATION_NO_DECISION ? "none" : decision.rotation == right ? "right" : "WRONG");
}

}  // namespace

int main(int argc, char** argv) {
  for (int a = 1; a < argc; ++a) {
    for (const std::string& file : pages_of(argv[a])) {
      std::string error;
      PageBitmap* page = eval::load_page(file, &error);
      if (page == nullptr) {
        std::fprintf(stderr, "measure_text_axis: %s: %s\n", file.c_str(), error.c_str());
        continue;
      }
      PageBitmap quarter{};
      PageBitmap three_quarters{};
      PageBitmap* half = eval::turned_copy(page);
      print_side(file, 0, page);
      if (turn_page_quarter_clockwise(page, &quarter) == 0) print_side(file, 90, &quarter);
      if (half != nullptr) print_side(file, 180, half);
      if (half != nullptr && turn_page_quarter_clockwise(half, &three_quarters) == 0) {
        print_side(file, 270, &three_quarters);
      }
      page_bitmap_clear(&quarter);
      page_bitmap_clear(&three_quarters);
      eval::free_page(half);
      eval::free_page(page);
    }
  }
  return 0;
}
