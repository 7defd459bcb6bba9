// Sessions run from several threads at once give what one thread gives: the run lock
// serialises the analyses, which share process-wide working storage.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "frame/testing/dib_block.h"
#include "orvane.h"
#include "text_page.h"

namespace {

struct Result {
  int32_t status = -1;
  std::vector<uint8_t> block;  // the whole exported block; empty when none

  bool operator==(const Result&) const = default;
};

Result run_page(HGLOBAL page) {
  Result result;
  PageSession* session = Orvane_Init(nullptr, nullptr);
  result.status = Orvane_Run(session, page);
  HGLOBAL exported = Orvane_GetPortretImage(session);
  Orvane_Done(session);
  if (exported != nullptr) {
    const auto* bytes = static_cast<const uint8_t*>(GlobalLock(exported));
    result.block.assign(bytes, bytes + GlobalSize(exported));
    GlobalUnlock(exported);
    Orvane_DestroyPortretImage(exported);
  }
  return result;
}

// A mix of pages: text upright and turned in both ink polarities and fonts, a blank page
// and a page that is not accepted.
std::vector<HGLOBAL> make_pages() {
  std::vector<HGLOBAL> pages;
  const char* fonts[] = {"DejaVuSerif.ttf", "DejaVuSans.ttf"};
  for (const char* font : fonts) {
    textpage::TextPageSpec spec;
    spec.width = 1000;
    spec.height = 700;
    spec.margin = 60;
    spec.point_size = 10;
    spec.font_path = textpage::find_font(font);
    const textpage::BilevelPage page = textpage::render_text_page(spec);
    EXPECT_GT(page.width, 0) << font;
    pages.push_back(textpage::to_dib(page, true));
    pages.push_back(textpage::to_dib(textpage::turn_half(page), false));
  }
  textpage::BilevelPage blank;
  blank.width = 300;
  blank.height = 200;
  blank.stride = 40;
  blank.bits.assign(40 * 200, 0);
  pages.push_back(textpage::to_dib(blank));
  dibtest::DibSpec eight_bits;
  eight_bits.width = 16;
  eight_bits.height = 4;
  eight_bits.bits_per_pixel = 8;
  eight_bits.pixels.assign(64, 1);
  pages.push_back(dibtest::make_dib(eight_bits));
  return pages;
}

TEST(LibraryThreads, ManySessionsAtOnceGiveTheResultsOfOneThread) {
  const std::vector<HGLOBAL> pages = make_pages();
  std::vector<Result> expected;
  for (HGLOBAL page : pages) expected.push_back(run_page(page));
  EXPECT_EQ(expected[0].status, 0);
  EXPECT_EQ(expected[1].status, 0);

  constexpr int kThreads = 4;
  constexpr int kRounds = 3;
  std::vector<int> mismatches(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        for (size_t k = 0; k < pages.size(); ++k) {
          // Each thread walks the pages from a different starting point.
          const size_t index = (k + t) % pages.size();
          if (!(run_page(pages[index]) == expected[index])) ++mismatches[t];
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
  for (HGLOBAL page : pages) GlobalFree(page);
}

}  // namespace
