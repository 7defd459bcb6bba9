#include "frame/orientation_decision.h"

#include "components/component_stage.h"
#include "frame/analysis_driver.h"
#include "frame/half_turn.h"
#include "frame/status.h"

namespace {

// Size screen of the grouping used by the decision.
constexpr int32_t kDecisionSizeThreshold = 5;
// Edges of two neighbouring components further apart than this many rows disagree.
constexpr int32_t kEdgeTolerance = 2;
constexpr double kHalfTurnDegrees = 180.0;

int32_t distance(int32_t a, int32_t b) {
  const int64_t d = static_cast<int64_t>(a) - b;
  return d < 0 ? static_cast<int32_t>(-d) : static_cast<int32_t>(d);
}

bool is_component(const ComponentList* components, int32_t index) {
  return index >= 0 && index < components->count;
}

}  // namespace

void count_edge_disagreements(const RunTable* runs, const ComponentList* components,
                              EdgePairVisitor visitor, void* context, OrientationVote* vote) {
  int32_t first_row_disagreements = 0;
  int32_t last_row_disagreements = 0;
  if (runs != nullptr && components != nullptr && runs->rows != nullptr) {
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
        const int32_t adds_first = distance(a.first_row, b.first_row) > kEdgeTolerance;
        const int32_t adds_last = distance(a.last_row, b.last_row) > kEdgeTolerance;
        first_row_disagreements += adds_first;
        last_row_disagreements += adds_last;
        if (visitor != nullptr) visitor(context, row, &left, &right, adds_first, adds_last);
      }
    }
  }
  if (vote == nullptr) return;
  vote->first_row_disagreements = first_row_disagreements;
  vote->last_row_disagreements = last_row_disagreements;
  vote->upside_down = last_row_disagreements < first_row_disagreements ? 1 : 0;
}

int32_t page_orientation_vote(const PageBitmap* page, OrientationVote* vote) {
  if (vote == nullptr) return STATUS_MISSING_ARGUMENT;
  *vote = OrientationVote{};
  if (page == nullptr) return STATUS_MISSING_ARGUMENT;
  ComponentList components{};
  AnalysisParams params{};
  const int32_t status = analyse_page(page, kDecisionSizeThreshold, &components, &params);
  if (status == STATUS_OK) count_edge_disagreements(&params.runs, &components, nullptr, nullptr, vote);
  free_component_list(&components);
  free_kept_runs(&params);
  return status;
}

int32_t page_is_upside_down(const PageBitmap* page, int32_t* verdict) {
  OrientationVote vote{};
  const int32_t status = page_orientation_vote(page, &vote);
  if (verdict != nullptr) *verdict = vote.upside_down;
  return status;
}

int32_t correct_orientation(const PageBitmap* source, PageBitmap* target) {
  if (source == nullptr || target == nullptr) return STATUS_MISSING_ARGUMENT;
  int32_t upside_down = 0;
  const int32_t status = page_is_upside_down(source, &upside_down);
  if (status != STATUS_OK) return status;
  if (upside_down != 1) return page_bitmap_copy(source, target);
  int32_t width = 0;
  int32_t rows = 0;
  turned_size(source->width, source->rows, kHalfTurnDegrees, &width, &rows);
  if (page_bitmap_init(rows, width, page_bitmap_stride(width), source->ink_is_zero, target) !=
      STATUS_OK) {
    return STATUS_OUT_OF_MEMORY;
  }
  return turn_half(source, target);
}
