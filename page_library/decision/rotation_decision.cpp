#include "decision/rotation_decision.h"

#include <algorithm>

#include "components/component_stage.h"
#include "decision/quarter_turn.h"
#include "frame/analysis_driver.h"
#include "frame/status.h"

namespace {

// What the axis choices read.
struct AxisEvidence {
  const TextAxisCue* cue;
  const AxisLines* rows;
  const AxisLines* columns;
};

// Whether the lines along one axis win over those along the other (see
// kAxisMinMarginPermille).
bool lines_win(const AxisLines& winner, const AxisLines& other) {
  if (winner.letters < kAxisMinLetters || other.letters < 0) return false;
  if (static_cast<int64_t>(winner.letters) * 1000 < static_cast<int64_t>(kAxisLettersRatioPermille) * other.letters) {
    return false;
  }
  const int32_t margin = orientation_margin_permille(winner.vote);
  return margin >= kAxisMinMarginPermille && margin >= kAxisMarginRatio * orientation_margin_permille(other.vote);
}

bool profile_reads_rows(const AxisEvidence& e) { return e.cue->axis == AXIS_ROWS; }

bool columns_confirmed(const AxisEvidence& e) {
  return e.cue->axis == AXIS_COLUMNS && lines_win(*e.columns, *e.rows);
}

bool lines_along_rows(const AxisEvidence& e) { return e.cue->axis == AXIS_UNSURE && lines_win(*e.rows, *e.columns); }

bool lines_along_columns(const AxisEvidence& e) {
  return e.cue->axis == AXIS_UNSURE && lines_win(*e.columns, *e.rows);
}

// Decided along the rows alone: the combined decision gave a verdict along the rows and
// none along the columns, and the counters part at least as clearly along the rows. On the
// renders and real scans that this was checked on, no page lying on its side met it.
bool decided_along_rows(const AxisEvidence& e) {
  return e.cue->axis == AXIS_UNSURE && e.columns->letters >= 0 && e.rows->letters >= kAxisMinLetters &&
         static_cast<int64_t>(e.rows->letters) * 1000 >=
             static_cast<int64_t>(kAxisLettersRatioPermille) * e.columns->letters &&
         e.rows->verdict != CUE_NO_DECISION && e.columns->verdict == CUE_NO_DECISION &&
         orientation_margin_permille(e.rows->vote) >= orientation_margin_permille(e.columns->vote);
}

// One way of choosing the axis: the first that holds chooses. A page the profiles read as
// columns whose lines do not confirm it stays unsure: no choice reads rows against the
// profiles.
struct AxisChoiceRule {
  int32_t choice;
  int32_t axis;
  const char* name;
  bool (*holds)(const AxisEvidence& evidence);
};
constexpr AxisChoiceRule kAxisChoices[] = {
    {AXIS_CHOICE_PROFILE_ROWS, AXIS_ROWS, "profiles read rows", profile_reads_rows},
    {AXIS_CHOICE_COLUMNS_CONFIRMED, AXIS_COLUMNS, "profiles read columns, lines agree", columns_confirmed},
    {AXIS_CHOICE_LINES_ALONG_ROWS, AXIS_ROWS, "lines along the rows", lines_along_rows},
    {AXIS_CHOICE_LINES_ALONG_COLUMNS, AXIS_COLUMNS, "lines along the columns", lines_along_columns},
    {AXIS_CHOICE_DECIDED_ALONG_ROWS, AXIS_ROWS, "decided along the rows alone", decided_along_rows},
};

// The name of the choice made before the lines are compared (see decide_page_rotation).
constexpr char kClearRowsName[] = "letters agree clearly along the rows";
constexpr char kLettersName[] = "the letters' shapes";
constexpr char kLettersAxisName[] = "the letters' axis";

// 1 when a component of the list stands on a text line, 0 otherwise.
int32_t on_a_text_line(const ComponentList& components) {
  for (int32_t i = 0; i < components.count; ++i) {
    if (components.items[i].line_index >= 0) return 1;
  }
  return 0;
}

// The page as it is, analysed once: its letters are read, and unless they settle the page,
// the combined decision weighs it.
struct AsIsAnalysis {
  ComponentList components;
  AnalysisParams params;
};

void release_as_is(AsIsAnalysis* analysis) {
  free_component_list(&analysis->components);
  free_kept_runs(&analysis->params);
}

// Decides the analysed page with the combined decision; on_a_line tells whether a component
// stands on a text line.
int32_t combine_as_is(AsIsAnalysis* analysis, CombinedDecision* decision, int32_t* on_a_line) {
  *on_a_line = 0;
  const int32_t status = combine_orientation_cues(&analysis->params.runs, &analysis->components, decision, nullptr);
  if (status != STATUS_OK) {
    *decision = CombinedDecision{};
    decision->verdict = CUE_NO_DECISION;
    return status;
  }
  *on_a_line = on_a_text_line(analysis->components);
  return STATUS_OK;
}

// The rotation the letters read, as the decision's verdict.
void take_letters_reading(RotationDecision* decision) {
  constexpr int32_t kVerdicts[4] = {ROTATION_UPRIGHT, ROTATION_TURNED_LEFT, ROTATION_UPSIDE_DOWN,
                                    ROTATION_TURNED_RIGHT};
  const int32_t rotation = decision->letter_shapes.rotation;
  decision->verdict = kVerdicts[rotation];
  decision->rotation = rotation * 90;
  decision->reason = ROTATION_DECIDED;
  decision->by_letter_shapes = 1;
}

// A page the letters settle: their reading, the axis it implies and the library's counters
// along the rows (the library's own verdict is reported beside every decision).
void settle_by_letter_shapes(AsIsAnalysis* analysis, RotationDecision* decision) {
  take_letters_reading(decision);
  decision->axis = decision->letter_shapes.rotation % 2 == 0 ? AXIS_ROWS : AXIS_COLUMNS;
  decision->axis_choice = AXIS_CHOICE_LETTERS;
  decision->combined.verdict = CUE_NO_DECISION;
  count_edge_disagreements(&analysis->params.runs, &analysis->components, nullptr, nullptr, &decision->row_vote);
  decision->combined.library = decision->row_vote;
  decision->on_a_line = on_a_text_line(analysis->components);
}

// The page turned a quarter, analysed and kept until the axis is chosen: the counters and
// the letters on lines are read at once (all the axis choice needs); the combined
// decision, which may analyse the page once more (the model's confirmation), only when the
// lines run along the columns or the last choice needs its verdict.
struct TurnedAnalysis {
  PageBitmap page;
  ComponentList components;
  AnalysisParams params;
  int32_t status;
  int32_t on_a_line;
  int32_t letters;
  OrientationVote vote;
};

void release_turned(TurnedAnalysis* turned) {
  free_component_list(&turned->components);
  free_kept_runs(&turned->params);
  page_bitmap_clear(&turned->page);
}

// Turns and analyses the page; reads the counters and the letters on lines. Returns 0, 4
// when the turned page has nothing to analyse, or the failure (1 out of memory).
int32_t analyse_turned(const PageBitmap* page, TurnedAnalysis* turned) {
  int32_t status = turn_page_quarter_clockwise(page, &turned->page);
  if (status != STATUS_OK) return status;
  status = analyse_page(&turned->page, kOrientationSizeThreshold, &turned->components, &turned->params);
  if (status != STATUS_OK) return status;
  turned->on_a_line = on_a_text_line(turned->components);
  count_edge_disagreements(&turned->params.runs, &turned->components, nullptr, nullptr, &turned->vote);
  MarksCue marks{};
  status = measure_marks(&turned->params.runs, &turned->components, &marks, nullptr);
  if (status != STATUS_OK) return status;
  CombinedDecision letters_only{};
  letters_only.marks = marks;
  turned->letters = line_letters(letters_only);
  return STATUS_OK;
}

// Whether the profiles, short of reading an axis, lean to the rows: more peaks and more low
// positions across the rows than across the columns. A ruled table on a page lying on its
// side parts the counters along its rows as clearly as text does (its rules are long
// lines), but its profile across the rows is not that of lines.
bool profiles_lean_to_rows(const TextAxisCue& cue) {
  return cue.rows.peaks > cue.columns.peaks && cue.rows.low_permille > cue.columns.low_permille;
}

// The verdict and rotation of a combined decision read along the axis.
void take_verdict(const CombinedDecision& combined, int32_t axis, RotationDecision* decision) {
  if (combined.verdict == CUE_NO_DECISION) {
    decision->reason = ROTATION_UP_UNSURE;
    return;
  }
  const bool up = combined.verdict == CUE_UPRIGHT;
  if (axis == AXIS_ROWS) {
    decision->verdict = up ? ROTATION_UPRIGHT : ROTATION_UPSIDE_DOWN;
    decision->rotation = up ? 0 : 180;
  } else {
    // The turned page is the page turned a quarter clockwise: upright there means a quarter
    // turn clockwise makes the page upright.
    decision->verdict = up ? ROTATION_TURNED_LEFT : ROTATION_TURNED_RIGHT;
    decision->rotation = up ? 90 : 270;
  }
  decision->reason = ROTATION_DECIDED;
}

// Whether kLetterShapesMinVotePermille of the letters read the cue's rotation by
// themselves.
bool enough_letters_behind(const LetterShapeCue& cue) {
  return static_cast<int64_t>(cue.votes[cue.rotation]) * 1000 >=
         static_cast<int64_t>(kLetterShapesMinVotePermille) * cue.letters;
}

}  // namespace

int32_t letter_shapes_margin_needed(int32_t typical_size) {
  for (const LetterShapesMargin& rule : kLetterShapesMargins) {
    if (typical_size >= rule.min_typical_size) return rule.margin_milli;
  }
  return INT32_MAX;
}

bool letter_shapes_decide(const LetterShapeCue& cue, int32_t axis) {
  if (cue.letters < kLetterShapesMinLetters || cue.margin_milli < letter_shapes_margin_needed(cue.typical_size)) {
    return false;
  }
  if (!enough_letters_behind(cue)) return false;
  const bool along_rows = cue.rotation % 2 == 0;
  if (axis == AXIS_ROWS && !along_rows) return false;
  if (axis == AXIS_COLUMNS && along_rows) return false;
  return true;
}

int32_t letters_axis(const LetterShapeCue& cue, int32_t row_letters, int32_t column_letters) {
  if (cue.letters < kLetterShapesMinLetters) return AXIS_UNSURE;
  for (const LettersAxisRule& rule : kLettersAxisRules) {
    if (cue.typical_size < rule.min_typical_size) continue;
    int32_t axis = AXIS_UNSURE;
    if (cue.columns_milli >= rule.min_milli) axis = AXIS_COLUMNS;
    if (cue.columns_milli <= -rule.min_milli) axis = AXIS_ROWS;
    if (axis == AXIS_UNSURE || !rule.lines_agree) return axis;
    const bool more_along_columns = column_letters > row_letters;
    const bool more_along_rows = row_letters > column_letters;
    if (axis == AXIS_COLUMNS ? more_along_columns : more_along_rows) return axis;
    return AXIS_UNSURE;
  }
  return AXIS_UNSURE;
}

bool letters_doubt_lines(const LetterShapeCue& cue, int32_t rotation) {
  if (cue.letters < kLetterShapesMinLetters) return false;
  if (cue.rotation == rotation || cue.margin_milli < kLettersDoubtMarginMilli) return false;
  return enough_letters_behind(cue);
}

bool letter_shapes_settle(const LetterShapeCue& cue) {
  return cue.letters >= kLetterShapesMinLetters && cue.margin_milli >= kLetterShapesSettleMarginMilli &&
         cue.margin_milli >= letter_shapes_margin_needed(cue.typical_size);
}

void decide_by_letter_shapes(RotationDecision* decision) {
  if (decision->verdict != ROTATION_NO_DECISION) return;
  // An axis the lines chose holds, also when their lines look like vertical writing: letters
  // that read a page of vertical writing upright clearly enough settle it before the lines
  // are asked.
  const bool axis_chosen = decision->reason == ROTATION_UP_UNSURE || decision->reason == ROTATION_SQUARE_LETTERS;
  const int32_t axis = axis_chosen ? decision->axis : AXIS_UNSURE;
  if (letter_shapes_decide(decision->letter_shapes, axis)) take_letters_reading(decision);
}

double letter_shapes_confidence(const LetterShapeCue& cue) {
  const double margin = std::max(0, cue.margin_milli);
  return margin / (margin + kLetterShapesSettleMarginMilli);
}

int32_t combine_up_or_down(const RunTable* runs, const ComponentList* components, CombinedDecision* decision,
                           LetterShapeCue* letters) {
  if (letters != nullptr) *letters = LetterShapeCue{};
  if (letters == nullptr) return STATUS_MISSING_ARGUMENT;
  const int32_t status = combine_orientation_cues(runs, components, decision, nullptr);
  if (status != STATUS_OK || decision->verdict != CUE_NO_DECISION) return status;
  return measure_letter_shapes(runs, components, builtin_letter_shape_network(), letters);
}

int32_t letters_up_or_down(const LetterShapeCue& cue) {
  if (!letter_shapes_decide(cue, AXIS_ROWS)) return CUE_NO_DECISION;
  return cue.rotation == 2 ? CUE_UPSIDE_DOWN : CUE_UPRIGHT;
}

int32_t line_letters(const CombinedDecision& decision) {
  return decision.marks.letters + decision.marks.small_letters + decision.marks.tiny_letters;
}

void choose_axis(const TextAxisCue& cue, const AxisLines& rows, const AxisLines& columns, int32_t* axis,
                 int32_t* axis_choice) {
  const AxisEvidence evidence{&cue, &rows, &columns};
  *axis = AXIS_UNSURE;
  *axis_choice = AXIS_CHOICE_NONE;
  for (const AxisChoiceRule& rule : kAxisChoices) {
    if (rule.holds(evidence)) {
      *axis = rule.axis;
      *axis_choice = rule.choice;
      return;
    }
  }
}

bool lines_of_square_letters(const MarksCue& marks) {
  if (marks.reason == MARKS_LETTER_PIECES) return true;
  const int64_t reach = static_cast<int64_t>(marks.reach_last) + marks.reach_first;
  return marks.letters > 0 && reach * 1000 <= static_cast<int64_t>(kSquareLettersMaxReachPermille) * marks.letters;
}

int32_t decide_page_rotation(const PageBitmap* page, RotationDecision* decision, const LetterShapeNetwork* letters) {
  if (decision != nullptr) *decision = RotationDecision{};
  if (page == nullptr || decision == nullptr) return STATUS_MISSING_ARGUMENT;
  RotationDecision result{};
  result.column_letters = -1;
  result.row_verdict = CUE_NO_DECISION;
  result.column_verdict = CUE_NO_DECISION;

  AsIsAnalysis as_is{};
  int32_t status = analyse_page(page, kOrientationSizeThreshold, &as_is.components, &as_is.params);
  const int32_t rows_status = status;
  if (rows_status == STATUS_OK) {
    // The letters first: a clear reading settles the page without the lines.
    const LetterShapeNetwork network = letters != nullptr ? *letters : builtin_letter_shape_network();
    status = measure_letter_shapes(&as_is.params.runs, &as_is.components, network, &result.letter_shapes);
    if (status == STATUS_OK && letter_shapes_settle(result.letter_shapes)) {
      settle_by_letter_shapes(&as_is, &result);
      release_as_is(&as_is);
      *decision = result;
      return STATUS_OK;
    }
    if (status == STATUS_OK) status = combine_as_is(&as_is, &result.combined, &result.on_a_line);
  }
  // Everything further is read from the profiles, the combined decision and the page
  // turned a quarter: the analysis of the page as it is goes before that one is made.
  release_as_is(&as_is);
  if (status != STATUS_OK && status != STATUS_NOTHING_TO_ANALYSE) return status;
  status = read_text_axis(page, &result.cue);
  if (status != STATUS_OK) return status;
  result.row_letters = line_letters(result.combined);
  result.row_vote = result.combined.library;
  result.row_verdict = result.combined.verdict;

  // The profiles' "rows" is trusted only with letters that agree along the rows; unsure
  // profiles give way to letters that agree clearly along them.
  TextAxisCue cue = result.cue;
  const int32_t row_margin = orientation_margin_permille(result.row_vote);
  bool clear_rows = false;
  if (cue.axis == AXIS_ROWS && row_margin < kProfileRowsMinMarginPermille) cue.axis = AXIS_UNSURE;
  if (cue.axis == AXIS_UNSURE && result.cue.axis == AXIS_UNSURE && row_margin >= kClearRowsMarginPermille &&
      result.row_letters >= kAxisMinLetters && profiles_lean_to_rows(result.cue)) {
    cue.axis = AXIS_ROWS;
    clear_rows = true;
  }
  TurnedAnalysis quarter{};
  CombinedDecision turned{};
  turned.verdict = CUE_NO_DECISION;
  bool turned_combined = false;
  // The combined decision of the turned page, once.
  const auto combine_turned = [&]() {
    if (turned_combined || quarter.status != STATUS_OK) return int32_t{STATUS_OK};
    turned_combined = true;
    const int32_t combined = combine_orientation_cues(&quarter.params.runs, &quarter.components, &turned, nullptr);
    if (combined != STATUS_OK) turned.verdict = CUE_NO_DECISION;
    return combined;
  };
  if (cue.axis != AXIS_ROWS) {
    quarter.status = analyse_turned(page, &quarter);
    if (quarter.status != STATUS_OK && quarter.status != STATUS_NOTHING_TO_ANALYSE) {
      status = quarter.status;
      release_turned(&quarter);
      return status;
    }
    result.turned_analysed = 1;
    result.column_letters = quarter.status == STATUS_OK ? quarter.letters : 0;
    result.column_vote = quarter.vote;
  }
  if (rows_status == STATUS_NOTHING_TO_ANALYSE && result.column_letters <= 0) {
    release_turned(&quarter);
    return rows_status;
  }

  const AxisLines rows{result.row_letters, result.row_vote, result.row_verdict};
  AxisLines columns{result.column_letters, result.column_vote, kVerdictNotAsked};
  choose_axis(cue, rows, columns, &result.axis, &result.axis_choice);
  if (result.axis == AXIS_UNSURE && result.turned_analysed != 0) {
    // The last choice weighs the verdicts along both axes.
    status = combine_turned();
    columns.verdict = turned.verdict;
    if (status == STATUS_OK) choose_axis(cue, rows, columns, &result.axis, &result.axis_choice);
  }
  if (clear_rows) result.axis_choice = AXIS_CHOICE_CLEAR_ROWS;
  if (result.axis == AXIS_UNSURE && status == STATUS_OK) {
    result.axis = letters_axis(result.letter_shapes, result.row_letters, result.column_letters);
    if (result.axis != AXIS_UNSURE) result.axis_choice = AXIS_CHOICE_LETTERS_AXIS;
  }
  if (result.axis == AXIS_COLUMNS) status = combine_turned();
  result.column_verdict = turned.verdict;
  if (status != STATUS_OK) {
    release_turned(&quarter);
    return status;
  }
  if (result.axis == AXIS_COLUMNS) {
    result.combined = turned;
    result.on_a_line = quarter.on_a_line;
    // Lines of square letters along the columns may be vertical writing, an upright page;
    // not when the letters themselves chose the axis: letters of vertical writing stand
    // upright, and these lie on their side.
    if (result.axis_choice != AXIS_CHOICE_LETTERS_AXIS && lines_of_square_letters(turned.marks)) {
      result.reason = ROTATION_SQUARE_LETTERS;
    } else {
      take_verdict(turned, AXIS_COLUMNS, &result);
    }
  } else if (result.axis == AXIS_ROWS) {
    take_verdict(result.combined, AXIS_ROWS, &result);
  } else {
    result.reason = ROTATION_AXIS_UNSURE;
  }
  if (result.verdict != ROTATION_NO_DECISION && letters_doubt_lines(result.letter_shapes, result.rotation / 90)) {
    result.verdict = ROTATION_NO_DECISION;
    result.rotation = 0;
    result.reason = ROTATION_LETTERS_DOUBT;
  }
  decide_by_letter_shapes(&result);
  release_turned(&quarter);
  *decision = result;
  return STATUS_OK;
}

const char* rotation_verdict_name(int32_t verdict) {
  switch (verdict) {
    case ROTATION_UPRIGHT: return "upright";
    case ROTATION_TURNED_LEFT: return "turned-left";
    case ROTATION_UPSIDE_DOWN: return "upside-down";
    case ROTATION_TURNED_RIGHT: return "turned-right";
    default: return "none";
  }
}

const char* axis_choice_name(int32_t choice) {
  if (choice == AXIS_CHOICE_CLEAR_ROWS) return kClearRowsName;
  if (choice == AXIS_CHOICE_LETTERS) return kLettersName;
  if (choice == AXIS_CHOICE_LETTERS_AXIS) return kLettersAxisName;
  for (const AxisChoiceRule& rule : kAxisChoices) {
    if (rule.choice == choice) return rule.name;
  }
  return "";
}
