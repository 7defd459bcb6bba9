#include "frame/orientation_decision.h"

#include "components/component_stage.h"
#include "frame/analysis_driver.h"
#include "frame/half_turn.h"
#include "frame/status.h"

namespace {

// Edges of two neighbouring components further apart than this many rows disagree.
constexpr int32_t kEdgeTolerance = 2;
constexpr double kHalfTurnDegrees = 180.0;

// 1 when rows a and b lie more than kEdgeTolerance apart, else 0. The difference, moved up
// by the tolerance, lies in 0 .. 2 * kEdgeTolerance exactly when they do not; a negative
// one turns into a huge unsigned number. Done in 64 bits, any two rows give the right
// answer, with one subtraction and one comparison and no branch.
int32_t edges_disagree(int32_t a, int32_t b) {
  const uint64_t shifted =
      static_cast<uint64_t>(static_cast<int64_t>(a) - b + kEdgeTolerance);
  return shifted > static_cast<uint64_t>(2 * kEdgeTolerance) ? 1 : 0;
}

bool is_component(const ComponentList* components, int32_t index) {
  return index >= 0 && index < components->count && components->items != nullptr;
}

// The walk for a caller that wants every counted pair: the visitor sees each pair of one
// line's components in row order, with what it added to each counter.
void count_with_visitor(const RunTable* runs, const ComponentList* components,
                        EdgePairVisitor visitor, void* context, int32_t* first_out,
                        int32_t* last_out) {
  int32_t first_row_disagreements = 0;
  int32_t last_row_disagreements = 0;
  for (int32_t row = 0; row < runs->row_count; ++row) {
    const RunRow& run_row = runs->rows[row];
    if (run_row.run_count < 2 || run_row.runs == nullptr) continue;
    for (int32_t k = 0; k + 1 < run_row.run_count; ++k) {
      const InkRun& left = run_row.runs[k];
      const InkRun& right = run_row.runs[k + 1];
      const int32_t p = left.label;
      const int32_t q = right.label;
      if (p == q) continue;
      // A label outside the list names no component: such a pair is no evidence.
      if (!is_component(components, p) || !is_component(components, q)) continue;
      const Component& a = components->items[p];
      const Component& b = components->items[q];
      if (a.line_index < 0 || a.line_index != b.line_index) continue;
      const int32_t adds_first = edges_disagree(a.first_row, b.first_row);
      const int32_t adds_last = edges_disagree(a.last_row, b.last_row);
      first_row_disagreements += adds_first;
      last_row_disagreements += adds_last;
      visitor(context, row, &left, &right, adds_first, adds_last);
    }
  }
  *first_out = first_row_disagreements;
  *last_out = last_row_disagreements;
}

// The same counts without a visitor, for the decision itself. Whether a pair counts is
// worked out as a 0 or 1 instead of by branching: on scanned pages, pairs of one
// component, of one line and of different lines follow each other without a pattern the
// processor could predict.
void count_without_visitor(const RunTable* runs, const ComponentList* components,
                           int32_t* first_out, int32_t* last_out) {
  int32_t first_row_disagreements = 0;
  int32_t last_row_disagreements = 0;
  const Component* items = components->items;
  const uint32_t count = components->count > 0 && items != nullptr
                             ? static_cast<uint32_t>(components->count)
                             : 0;
  // What the walk reads of a run's component. A label outside the list names no component
  // and reads as a component on no line, so that a pair with it is no evidence.
  struct Edges {
    int32_t line_index, first_row, last_row;
  };
  const auto edges_of = [items, count](int32_t label) {
    if (static_cast<uint32_t>(label) >= count) return Edges{kNoLine, 0, 0};
    const Component& c = items[label];
    return Edges{c.line_index, c.first_row, c.last_row};
  };
  for (int32_t row = 0; row < runs->row_count; ++row) {
    const RunRow& run_row = runs->rows[row];
    if (run_row.run_count < 2 || run_row.runs == nullptr) continue;
    const InkRun* run = run_row.runs;
    // Each run's component is read once, as the right one of a pair and then as the left.
    int32_t p = run[0].label;
    Edges a = edges_of(p);
    for (int32_t k = 1; k < run_row.run_count; ++k) {
      const int32_t q = run[k].label;
      const Edges b = edges_of(q);
      const int32_t counts = (p != q) & (a.line_index >= 0) & (a.line_index == b.line_index);
      first_row_disagreements += counts & edges_disagree(a.first_row, b.first_row);
      last_row_disagreements += counts & edges_disagree(a.last_row, b.last_row);
      p = q;
      a = b;
    }
  }
  *first_out = first_row_disagreements;
  *last_out = last_row_disagreements;
}

}  // namespace

void count_edge_disagreements(const RunTable* runs, const ComponentList* components,
                              EdgePairVisitor visitor, void* context, OrientationVote* vote) {
  int32_t first_row_disagreements = 0;
  int32_t last_row_disagreements = 0;
  if (runs != nullptr && components != nullptr && runs->rows != nullptr) {
    if (visitor == nullptr) {
      count_without_visitor(runs, components, &first_row_disagreements,
                            &last_row_disagreements);
    } else {
      count_with_visitor(runs, components, visitor, context, &first_row_disagreements,
                         &last_row_disagreements);
    }
  }
  if (vote == nullptr) return;
  vote->first_row_disagreements = first_row_disagreements;
  vote->last_row_disagreements = last_row_disagreements;
  vote->upside_down = last_row_disagreements < first_row_disagreements ? 1 : 0;
}

int32_t page_orientation_vote(const PageBitmap* page, OrientationVote* vote,
                              AnalysisWorkspace* workspace) {
  if (vote == nullptr) return STATUS_MISSING_ARGUMENT;
  *vote = OrientationVote{};
  if (page == nullptr) return STATUS_MISSING_ARGUMENT;
  prepare_analysis_workspace(workspace, page->byte_size);
  ComponentList components{};
  AnalysisParams params{};
  const int32_t status =
      analyse_page(page, kOrientationSizeThreshold, &components, &params, workspace);
  if (status == STATUS_OK) count_edge_disagreements(&params.runs, &components, nullptr, nullptr, vote);
  if (workspace != nullptr) {
    // The products lie in the workspace's tables, which stay for the next page.
    trim_analysis_workspace(workspace);
  } else {
    free_component_list(&components);
    free_kept_runs(&params);
  }
  return status;
}

int32_t page_is_upside_down(const PageBitmap* page, int32_t* verdict,
                            AnalysisWorkspace* workspace) {
  OrientationVote vote{};
  const int32_t status = page_orientation_vote(page, &vote, workspace);
  if (verdict != nullptr) *verdict = vote.upside_down;
  return status;
}

int32_t correct_orientation(const PageBitmap* source, PageBitmap* target,
                            AnalysisWorkspace* workspace, KeptBlock* target_spare) {
  if (source == nullptr || target == nullptr) return STATUS_MISSING_ARGUMENT;
  int32_t upside_down = 0;
  const int32_t status = page_is_upside_down(source, &upside_down, workspace);
  if (status != STATUS_OK) return status;
  if (upside_down != 1) return page_bitmap_copy(source, target, target_spare);
  int32_t width = 0;
  int32_t rows = 0;
  turned_size(source->width, source->rows, kHalfTurnDegrees, &width, &rows);
  if (page_bitmap_init(rows, width, page_bitmap_stride(width), source->ink_is_zero, target,
                       target_spare) != STATUS_OK) {
    return STATUS_OUT_OF_MEMORY;
  }
  return turn_half(source, target);
}

int32_t orientation_margin_permille(const OrientationVote& vote) {
  const int64_t f = vote.first_row_disagreements;
  const int64_t l = vote.last_row_disagreements;
  if (f + l == 0) return 0;
  return static_cast<int32_t>((f > l ? f - l : l - f) * 1000 / (f + l));
}
