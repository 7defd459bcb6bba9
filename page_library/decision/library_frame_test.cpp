/*
 * Checks read_library_frame and library_backed on hand-set cue measurements rather than real
 * pages. Each case is read once upright and once after turned() swaps every two-sided measurement,
 * and both readings must back or oppose the library by the same readers. The library's vote stays
 * fixed unless a test sets its own, so the margin is the same for every case.
 */
#include "decision/library_frame.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

// A page as the cues measured it, upright: the library reads it upright by a margin of
// (300 - 100) / 400 = 500 per mille unless a case says otherwise.
struct Page {
  OrientationVote library{0, 100, 300};
  MarksCue marks{};
  LineEndsCue ends{};
  // The line-shape cue starts undecided, so it reads nothing unless a case sets a verdict.
  LineShapeCue shape{CUE_NO_DECISION, SHAPE_FAR, 0, 0, 0, -1, 0};
  int32_t model = 0;
};

FrameReadings read(const Page& page) {
  FrameReadings readings{};
  read_library_frame(FrameEvidence{&page.library, &page.marks, &page.ends, &page.shape, page.model}, &readings);
  return readings;
}

// The same page turned by half a turn: every two-sided measurement swaps its sides.
Page turned(Page page) {
  page.library.upside_down = 1 - page.library.upside_down;
  std::swap(page.library.first_row_disagreements, page.library.last_row_disagreements);
  std::swap(page.marks.beyond_first, page.marks.beyond_last);
  std::swap(page.marks.small_beyond_first, page.marks.small_beyond_last);
  std::swap(page.ends.ragged_left, page.ends.ragged_right);
  if (page.shape.verdict != CUE_NO_DECISION) page.shape.verdict = 1 - page.shape.verdict;
  page.model = -page.model;
  return page;
}

// Worked from the constants: 60 above and 20 below with 1000 letters gives 60000 against 3000 × 20
// and against 20 × 1000, so the marks back the library. With 59 above, 59000 falls short of 60000.
// In the too-rare case, 30000 is under 20 × 2000. For the ragged ends, 10 right and 5 left passes,
// because 10 is at least 5 pairs and 10000 is at least 2000 × 5.
TEST(LibraryFrame, ReadsEachCueRelativeToTheLibrarysTop) {
  struct Case {
    const char* what;
    int32_t above, below;         // marks beyond the bands, upright page
    int32_t letters;
    int32_t ragged_right, ragged_left;
    int32_t model;
    int32_t backing, against;
    bool backed;
    int32_t shape = CUE_NO_DECISION;  // the line-shape cue's verdict
  };
  const Case cases[] = {
      {"nothing to read", 0, 0, 1000, 0, 0, 0, 0, 0, false},
      {"marks three to one above (i-dots, accents)", 60, 20, 1000, 0, 0, 0, 1, 0, true},
      {"marks under three to one back nothing", 59, 20, 1000, 0, 0, 0, 0, 0, false},
      {"marks too few to read", 18, 6, 100, 0, 0, 0, 0, 0, false},
      {"marks too rare among the letters", 30, 0, 2000, 0, 0, 0, 0, 0, false},
      {"marks two to one below (accents of a script read wrong)", 10, 20, 1000, 0, 0, 0, 0, 1, false},
      {"line ends ragged at the right", 0, 0, 1000, 10, 5, 0, 1, 0, true},
      {"line ends ragged at the left", 0, 0, 1000, 5, 10, 0, 0, 1, false},
      {"too few ragged pairs", 0, 0, 1000, 4, 0, 0, 0, 0, false},
      {"the model reads upright", 0, 0, 1000, 0, 0, kFrameModelMilli, 1, 0, true},
      {"the model short of its threshold", 0, 0, 1000, 0, 0, kFrameModelMilli - 1, 0, 0, false},
      {"the model against", 0, 0, 1000, 0, 0, -kFrameModelMilli, 0, 1, false},
      {"backed by two, one against: not backed", 60, 20, 1000, 10, 0, -kFrameModelMilli, 2, 1, false},
      {"marks and line ends against", 10, 30, 1000, 0, 10, 0, 0, 2, false},
      {"the line shape reads upright", 0, 0, 1000, 0, 0, 0, 1, 0, true, CUE_UPRIGHT},
      {"the line shape reads turned", 0, 0, 1000, 0, 0, 0, 0, 1, false, CUE_UPSIDE_DOWN},
  };
  // One reading against is enough to leave a page unbacked, whatever backs it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Page page;
    // An upright page has its top on the last-row side, so marks above go to beyond_last and marks
    // below go to beyond_first.
    page.marks.beyond_last = c.above;
    page.marks.beyond_first = c.below;
    page.marks.letters = c.letters;
    page.ends.ragged_right = c.ragged_right;
    page.ends.ragged_left = c.ragged_left;
    page.model = c.model;
    page.shape.verdict = c.shape;
    const FrameReadings upright = read(page);
    EXPECT_EQ(upright.library_side, CUE_UPRIGHT);
    EXPECT_EQ(upright.margin_permille, 500);
    EXPECT_EQ(upright.backing, c.backing);
    EXPECT_EQ(upright.against, c.against);
    EXPECT_EQ(library_backed(upright), c.backed);
    // Whether the library's rule can be trusted does not change when the page is turned.
    const FrameReadings upside_down = read(turned(page));
    EXPECT_EQ(upside_down.library_side, CUE_UPSIDE_DOWN);
    EXPECT_EQ(upside_down.backing, upright.backing);
    EXPECT_EQ(upside_down.against, upright.against);
    EXPECT_EQ(upside_down.backing_mask, upright.backing_mask);
    EXPECT_EQ(upside_down.against_mask, upright.against_mask);
  }
}

TEST(LibraryFrame, OnlyAClearLibraryReadingIsBacked) {
  Page page;
  page.model = kFrameModelMilli;
  // (F - L) / (F + L) just at and just under the least margin.
  page.library = OrientationVote{0, 450, 550};
  EXPECT_EQ(read(page).margin_permille, kBackedMinMarginPermille);
  EXPECT_TRUE(library_backed(read(page)));
  page.library = OrientationVote{0, 451, 549};
  EXPECT_FALSE(library_backed(read(page)));
  // A tie reads nothing at all.
  page.library = OrientationVote{0, 500, 500};
  const FrameReadings tie = read(page);
  EXPECT_EQ(tie.library_side, CUE_NO_DECISION);
  EXPECT_EQ(tie.backing + tie.against, 0);
  EXPECT_FALSE(library_backed(tie));
}

TEST(LibraryFrame, SmallLettersMarksBackNothing) {
  // read_marks never looks at the small-letter counts, so even 60 to 2 gives no reading either
  // way.
  Page page;
  page.marks.small_beyond_last = 60;
  page.marks.small_beyond_first = 2;
  page.marks.letters = 1000;
  EXPECT_EQ(read(page).backing, 0);
  EXPECT_EQ(read(page).against, 0);
}

TEST(LibraryFrame, ReadersAreNamedInMaskOrder) {
  ASSERT_EQ(frame_reader_count(), 4);
  EXPECT_EQ(std::string(frame_reader_name(0)), "marks");
  EXPECT_EQ(std::string(frame_reader_name(1)), "line ends");
  EXPECT_EQ(std::string(frame_reader_name(kFrameReaderModel)), "model");
  EXPECT_EQ(std::string(frame_reader_name(3)), "line shape");
  EXPECT_EQ(std::string(frame_reader_name(frame_reader_count())), "");
  Page page;
  page.model = -kFrameModelMilli;
  // The model is reader 2, so its bit is 1 << 2.
  EXPECT_EQ(read(page).against_mask, 1u << kFrameReaderModel);
}

}  // namespace
