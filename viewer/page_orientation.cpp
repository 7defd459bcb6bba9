/*
 * Reduces a page to one bit per pixel when needed, copies it bottom-up into a PageBitmap and runs
 * the library's component analysis and combined up-or-down decision on it, then lets the letters'
 * reading override the verdict whenever it gives one. The page bitmap is built before the run lock
 * is taken, and the component list and kept runs are freed inside the lock's scope. The remaining
 * functions turn a page by half a turn and turn an OrientationFinding into the status bar's
 * sentence.
 */
#include "page_orientation.h"

#include <cstring>

#include "components/component_stage.h"
#include "decision/combined_decision.h"
#include "decision/rotation_decision.h"
#include "frame/analysis_driver.h"
#include "frame/library_lock.h"
#include "frame/page_bitmap.h"
#include "frame/status.h"

namespace viewer {
namespace {

// Weighted sum of the channels, scaled by 1000 to stay in integers; it only compares the two
// palette entries.
int luminance(const imaging::Rgb& c) { return 299 * c.red + 587 * c.green + 114 * c.blue; }

// Mask of the data bits of the last byte of a row: the first (width mod 8) pixels, or all 8.
uint8_t last_byte_mask(int32_t width) {
  // Width 10 gives used 2 and mask 0xC0, the two leftmost bits; width 16 gives used 0 and the full
  // byte.
  const int32_t used = width % 8;
  return used == 0 ? uint8_t{0xFF} : static_cast<uint8_t>(0xFF << (8 - used));
}

// The page as the decision reads it: row 0 the bottom line, ink exactly the darker entry's
// bits, and the bits beyond the width blank paper (the analysis would take stray padding
// bits for a column of ink at the right edge).
int32_t bottom_up_page(const imaging::Image& bilevel, PageBitmap* page) {
  // 1 when palette entry 0 is darker, so ink is the 0 bits; a tie counts entry 1 as ink.
  const int32_t ink_is_zero =
      luminance(bilevel.palette_color(0)) < luminance(bilevel.palette_color(1)) ? 1 : 0;
  const int32_t width = bilevel.width();
  const int32_t rows = bilevel.height();
  // A failed allocation becomes STATUS_OUT_OF_MEMORY; the caller still clears the page afterwards.
  if (page_bitmap_init(rows, width, page_bitmap_stride(width), ink_is_zero, page) != 0) {
    return STATUS_OUT_OF_MEMORY;
  }
  // Bytes that hold pixels, without the stride's padding: width 10 takes 2 bytes.
  const size_t data_bytes = static_cast<size_t>((width + 7) / 8);
  const uint8_t mask = last_byte_mask(width);
  // Paper is the opposite bit value of ink: all ones when ink is 0.
  const uint8_t blank = ink_is_zero ? 0xFF : 0x00;
  for (int32_t r = 0; r < rows; ++r) {
    uint8_t* target = page->first_row + static_cast<ptrdiff_t>(r) * page->stride;
    // Target row r takes source row rows-1-r, so the top source line becomes the last row.
    std::memcpy(target, bilevel.row(rows - 1 - r), data_bytes);
    uint8_t& last = target[data_bytes - 1];
    // Keeps the pixel bits under the mask and forces the unused tail bits to paper.
    last = static_cast<uint8_t>((last & mask) | (blank & ~mask));
  }
  return STATUS_OK;
}

}  // namespace

OrientationFinding find_page_orientation(const imaging::Image& source) {
  OrientationFinding finding;
  // An empty or zero-sized image is rejected before any memory is taken.
  if (!source.is_valid() || source.width() <= 0 || source.height() <= 0) {
    finding.status = STATUS_MISSING_ARGUMENT;
    return finding;
  }
  const imaging::Image* bilevel = &source;
  imaging::Image reduced;
  if (source.bits_per_pixel() != 1) {
    // The reduction works on a copy, so source is never changed; bilevel points at whichever image
    // is one bit deep.
    if (!reduced.copy_from(source) || !reduced.decrease_to_1bpp()) {
      finding.status = STATUS_OUT_OF_MEMORY;
      return finding;
    }
    bilevel = &reduced;
  }
  PageBitmap page{};
  finding.status = bottom_up_page(*bilevel, &page);
  if (finding.status == STATUS_OK) {
    CombinedDecision decision{};
    LetterShapeCue letters{};
    {
      // Only the analysis and the decision run under the lock; building and clearing the page
      // bitmap happen outside it.
      RunLockGuard guard;
      ComponentList components{};
      AnalysisParams params{};
      finding.status = analyse_page(&page, kOrientationSizeThreshold, &components, &params);
      if (finding.status == STATUS_OK) {
        finding.status = combine_up_or_down(&params.runs, &components, &decision, &letters);
      }
      // Freed in every case, including a failed analysis, before the lock is released.
      free_component_list(&components);
      free_kept_runs(&params);
    }
    if (finding.status == STATUS_OK) {
      // Any other verdict value leaves kNone with the reason, rule and confidence still copied.
      if (decision.verdict == CUE_UPRIGHT) finding.verdict = PageVerdict::kUpright;
      if (decision.verdict == CUE_UPSIDE_DOWN) finding.verdict = PageVerdict::kUpsideDown;
      finding.reason = decision.reason;
      finding.rule = decision.rule;
      finding.confidence_permille = decision.confidence_permille;
      finding.withdrawn_mask = int32_t(decision.withdrawn_mask);
      // A page the combined decision leaves undecided takes the letters' reading, as
      // `orvane detect --angles 180` does.
      const int32_t by_letters = letters_up_or_down(letters);
      if (by_letters != CUE_NO_DECISION) {
        finding.verdict = by_letters == CUE_UPSIDE_DOWN ? PageVerdict::kUpsideDown : PageVerdict::kUpright;
        finding.by_letters = true;
        // The letters' fraction is scaled to per mille and truncated: 0.8734 becomes 873.
        finding.confidence_permille = static_cast<int32_t>(1000 * letter_shapes_confidence(letters));
      }
    }
  }
  page_bitmap_clear(&page);
  return finding;
}

std::unique_ptr<imaging::Image> turned_page(const imaging::Image& source) {
  auto turned = std::make_unique<imaging::Image>();
  // A failed copy or an invalid result yields null rather than an empty image.
  if (!turned->copy_from(source) || !turned->is_valid()) return nullptr;
  turned->turn_half();
  return turned;
}

QString verdict_text(PageVerdict verdict) {
  switch (verdict) {
    case PageVerdict::kUpright: return QStringLiteral("upright");
    case PageVerdict::kUpsideDown: return QStringLiteral("upside down");
    case PageVerdict::kNone: break;
  }
  // kNone and any value outside the enum both read "none".
  return QStringLiteral("none");
}

QString no_verdict_text(const OrientationFinding& finding) {
  switch (finding.status) {
    // Only a successful status goes on to look at the decision's reason.
    case STATUS_OK: break;
    case STATUS_OUT_OF_MEMORY: return QStringLiteral("memory ran out");
    case STATUS_NOTHING_TO_ANALYSE: return QStringLiteral("the page holds no text line to read");
    default: return QStringLiteral("the analysis failed with status %1").arg(finding.status);
  }
  if (finding.reason == COMBINED_CUES_DISAGREE) {
    QString text = QStringLiteral("the cues disagree");
    // Name the withdrawal that took a verdict back, so that a user sees which reading held.
    for (int32_t i = 0; i < 32; ++i) {
      // The cast to unsigned keeps the shift defined when bit 31 is set.
      if ((uint32_t(finding.withdrawn_mask) >> i & 1u) == 0) continue;
      const char* name = combined_withdrawal_name(i);
      if (name != nullptr && *name != '\0') {
        text += QStringLiteral(": %1").arg(QString::fromLatin1(name));
        break;
      }
    }
    return text;
  }
  return QStringLiteral("too few marks beside the letters, and no other reading held");
}

QString finding_status_text(const OrientationFinding& finding) {
  // A failed analysis and a missing verdict share the same "none" sentence.
  if (finding.status != STATUS_OK || finding.verdict == PageVerdict::kNone) {
    return QStringLiteral("Orientation: none (%1); the page is left as it is.")
        .arg(no_verdict_text(finding));
  }
  const QString decided = finding.by_letters
                              ? QStringLiteral("letters, the letters' shapes")
                              : QStringLiteral("%1, %2").arg(QString::fromLatin1(decided_by_name(finding.rule)),
                                                             QString::fromLatin1(decision_rule_name(finding.rule)));
  const QString done = finding.verdict == PageVerdict::kUpsideDown
                           ? QStringLiteral("turned in a new window")
                           : QStringLiteral("the page is kept as it is");
  // Per mille is shown with three decimals: 873 prints as 0.873 and 1000 as 1.000.
  return QStringLiteral("Orientation: %1, decided by %2, confidence %3; %4.")
      .arg(verdict_text(finding.verdict), decided,
           QString::number(finding.confidence_permille / 1000.0, 'f', 3), done);
}

}  // namespace viewer
