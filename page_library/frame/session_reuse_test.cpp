// A session that analyses page after page keeps its analysis tables from one run to the
// next. Pages of real text of different sizes, blank pages among them, must come out of a
// reused session (and a reused workspace) exactly as out of fresh ones, also after a run that
// ran out of memory half way.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "components/component_stage.h"
#include "frame/allocator.h"
#include "frame/analysis_driver.h"
#include "frame/analysis_workspace.h"
#include "frame/library_lock.h"
#include "frame/page_bitmap.h"
#include "frame/page_session.h"
#include "frame/testing/component_match.h"
#include "orvane.h"
#include "text_page.h"

namespace {

struct NamedPage {
  std::string name;
  HGLOBAL block;
};

// Sets every padding byte after the pixels of each row of a DIB block, which the library
// must never read as ink nor copy into a turned page.
void fill_row_padding(HGLOBAL block, int width) {
  auto* bytes = static_cast<uint8_t*>(GlobalLock(block));
  int32_t rows = 0;
  std::memcpy(&rows, bytes + 8, sizeof rows);
  const int stride = (width + 31) / 32 * 4;
  for (int32_t r = 0; r < rows; ++r) {
    for (int x = (width + 7) / 8; x < stride; ++x) bytes[48 + size_t(r) * stride + x] = 0xA5;
  }
  GlobalUnlock(block);
}

textpage::BilevelPage rendered(int width, int height, int dpi, double point_size, int margin) {
  textpage::TextPageSpec spec;
  spec.width = width;
  spec.height = height;
  spec.dpi = dpi;
  spec.point_size = point_size;
  spec.margin = margin;
  return textpage::render_text_page(spec);
}

// Pages of several sizes: a large one (more runs than one chunk of the run table holds, more
// labels than the label table's first size), a small one, the large one turned, a shorter
// one of the same width (which reuses the large one's tables), a wide one with fewer rows
// and ink stored as 1 bits, upright and turned, with junk in the padding of its rows, and
// blank paper (which has nothing to analyse).
class SessionReuse : public ::testing::Test {
 protected:
  void SetUp() override {
    if (textpage::find_font("DejaVuSerif.ttf").empty()) GTEST_SKIP() << "no DejaVu font";
    const textpage::BilevelPage large = rendered(1240, 1754, 150, 11, 100);
    const textpage::BilevelPage small = rendered(420, 300, 300, 9, 30);
    const textpage::BilevelPage shorter = rendered(1240, 1300, 150, 11, 100);
    const textpage::BilevelPage wide = rendered(1800, 500, 200, 10, 60);
    textpage::BilevelPage blank;
    blank.width = 500;
    blank.height = 200;
    blank.stride = 64;
    blank.bits.assign(size_t(blank.stride) * blank.height, 0);
    pages_ = {{"large", textpage::to_dib(large)},
              {"small", textpage::to_dib(small)},
              {"large turned", textpage::to_dib(textpage::turn_half(large))},
              {"shorter", textpage::to_dib(shorter)},
              {"blank", textpage::to_dib(blank)},
              {"wide", textpage::to_dib(wide, false)},
              {"wide turned", textpage::to_dib(textpage::turn_half(wide), false)}};
    // A copied result keeps the padding of its page; a turned one must not inherit it from
    // the storage of the result before.
    fill_row_padding(page("wide").block, wide.width);
    fill_row_padding(page("wide turned").block, wide.width);
  }
  void TearDown() override {
    for (NamedPage& page : pages_) GlobalFree(page.block);
  }

  const NamedPage& page(const std::string& name) const {
    for (const NamedPage& page : pages_) {
      if (page.name == name) return page;
    }
    ADD_FAILURE() << "no page " << name;
    return pages_.front();
  }

  std::vector<NamedPage> pages_;
};

// What a run gives: its status and the exported block's bytes.
struct RunOutcome {
  int32_t status = -1;
  std::vector<uint8_t> exported;
};

RunOutcome run_on(PageSession* session, HGLOBAL block) {
  RunOutcome outcome;
  outcome.status = Orvane_Run(session, block);
  HGLOBAL exported = Orvane_GetPortretImage(session);
  if (exported != nullptr) {
    const auto* bytes = static_cast<const uint8_t*>(GlobalLock(exported));
    outcome.exported.assign(bytes, bytes + GlobalSize(exported));
    GlobalUnlock(exported);
    Orvane_DestroyPortretImage(exported);
  }
  return outcome;
}

RunOutcome run_on_new_session(HGLOBAL block) {
  PageSession* session = Orvane_Init(nullptr, nullptr);
  RunOutcome outcome = run_on(session, block);
  Orvane_Done(session);
  return outcome;
}

void expect_same_outcome(const RunOutcome& got, const RunOutcome& expected) {
  EXPECT_EQ(got.status, expected.status);
  EXPECT_EQ(got.exported.size(), expected.exported.size());
  EXPECT_TRUE(got.exported == expected.exported) << "exported pages differ";
}

// The analysis products, down to every run's component, are those of an analysis with a
// workspace of its own, whatever pages the kept workspace saw before.
TEST_F(SessionReuse, KeptWorkspaceGivesTheProductsOfAFreshAnalysisPageAfterPage) {
  const int64_t outstanding = alloc_outstanding();
  RunLockGuard hold_run_lock;
  AnalysisWorkspace workspace{};
  const char* order[] = {"large", "large turned", "shorter", "large", "small",
                         "blank", "wide", "large", "small"};
  int32_t reused = 0;  // analyses that found tables kept from the page before
  for (const char* name : order) {
    SCOPED_TRACE(name);
    PageBitmap* bitmap = page_bitmap_from_dib(page(name).block);
    ASSERT_NE(bitmap, nullptr);
    ComponentList fresh_components{};
    AnalysisParams fresh{};
    const int32_t fresh_status = analyse_page(bitmap, 5, &fresh_components, &fresh);

    prepare_analysis_workspace(&workspace, bitmap->byte_size);
    if (analysis_workspace_bytes(&workspace) > 0) ++reused;
    ComponentList components{};
    AnalysisParams kept{};
    EXPECT_EQ(analyse_page(bitmap, 5, &components, &kept, &workspace), fresh_status);
    EXPECT_EQ(fresh_status, std::string(name) == "blank" ? 4 : 0);

    ASSERT_TRUE(drawtest::same_components(components, fresh_components));
    ASSERT_EQ(kept.runs.row_count, fresh.runs.row_count);
    for (int32_t r = 0; r < kept.runs.row_count; ++r) {
      const RunRow& a = kept.runs.rows[r];
      const RunRow& b = fresh.runs.rows[r];
      ASSERT_EQ(a.run_count, b.run_count) << "row " << r;
      for (int32_t k = 0; k < a.run_count; ++k) {
        ASSERT_TRUE(a.runs[k].start == b.runs[k].start && a.runs[k].end == b.runs[k].end &&
                    a.runs[k].label == b.runs[k].label)
            << "row " << r << " run " << k;
      }
    }
    trim_analysis_workspace(&workspace);
    free_component_list(&fresh_components);
    free_kept_runs(&fresh);
    page_bitmap_clear(bitmap);
    zero_free(bitmap);
  }
  EXPECT_GE(reused, 3);
  release_analysis_workspace(&workspace);
  EXPECT_EQ(alloc_outstanding(), outstanding);
}

// Through the exports: one session for all pages gives what a new session gives each page,
// and after a large page a small one leaves the session holding no more than a new session
// that ran only the small page (twice: a session's first run keeps no tables).
TEST_F(SessionReuse, OneSessionGivesWhatNewSessionsGivePageAfterPage) {
  const int64_t outstanding = alloc_outstanding();
  PageSession* session = Orvane_Init(nullptr, nullptr);
  const char* order[] = {"large", "small", "large turned", "large",       "shorter", "blank",
                         "large", "wide",  "wide turned",  "wide turned", "small"};
  for (const char* name : order) {
    SCOPED_TRACE(name);
    const RunOutcome expected = run_on_new_session(page(name).block);
    EXPECT_EQ(expected.status, std::string(name) == "blank" ? 4 : 0);
    expect_same_outcome(run_on(session, page(name).block), expected);
  }
  PageSession* fresh = Orvane_Init(nullptr, nullptr);
  ASSERT_EQ(Orvane_Run(fresh, page("small").block), 0);
  EXPECT_EQ(analysis_workspace_bytes(&fresh->workspace), 0);
  ASSERT_EQ(Orvane_Run(fresh, page("small").block), 0);
  EXPECT_GT(analysis_workspace_bytes(&session->workspace), 0);
  EXPECT_EQ(analysis_workspace_bytes(&session->workspace),
            analysis_workspace_bytes(&fresh->workspace));
  Orvane_Done(fresh);
  Orvane_Done(session);
  EXPECT_EQ(alloc_outstanding(), outstanding);
}

// A session that ran one page (twice) runs another with each of its allocations failing
// in turn: the run reports the failure, and the same session then runs both pages as a new
// session does: after a larger page (whose tables are given back first), a smaller one (whose
// tables grow) and one of the same size (whose tables are reused as they are).
TEST_F(SessionReuse, EveryFailedAllocationOfAReusedSessionLeavesItUsable) {
  struct Pair {
    const char* first;
    const char* second;
  };
  const Pair pairs[] = {{"large", "small"}, {"small", "large turned"}, {"large", "large turned"}};
  for (const Pair& pair : pairs) {
    SCOPED_TRACE(std::string(pair.first) + " then " + pair.second);
    const HGLOBAL first = page(pair.first).block;
    const HGLOBAL second = page(pair.second).block;
    const RunOutcome expected_first = run_on_new_session(first);
    const RunOutcome expected_second = run_on_new_session(second);
    ASSERT_EQ(expected_first.status, 0);
    ASSERT_EQ(expected_second.status, 0);
    const int64_t outstanding = alloc_outstanding();

    // Two runs of the first page: a session keeps tables from its second run on.
    PageSession* probe = Orvane_Init(nullptr, nullptr);
    ASSERT_EQ(Orvane_Run(probe, first), 0);
    ASSERT_EQ(Orvane_Run(probe, first), 0);
    ASSERT_GT(analysis_workspace_bytes(&probe->workspace), 0);
    const int64_t before = alloc_call_count();
    ASSERT_EQ(Orvane_Run(probe, second), 0);
    const int64_t calls = alloc_call_count() - before;
    Orvane_Done(probe);
    ASSERT_GT(calls, 3);

    for (int64_t nth = 1; nth <= calls; ++nth) {
      SCOPED_TRACE(nth);
      PageSession* session = Orvane_Init(nullptr, nullptr);
      ASSERT_EQ(Orvane_Run(session, first), 0);
      ASSERT_EQ(Orvane_Run(session, first), 0);
      alloc_fail_at(nth);
      const int32_t status = Orvane_Run(session, second);
      alloc_fail_at(0);
      EXPECT_TRUE(status == 1 || status == 2) << status;
      expect_same_outcome(run_on(session, second), expected_second);
      expect_same_outcome(run_on(session, first), expected_first);
      Orvane_Done(session);
      ASSERT_EQ(alloc_outstanding(), outstanding);
    }
  }
}

}  // namespace
