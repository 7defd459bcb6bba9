// The one-pass neighbour choice on a page of real text, against the neighbour tables. Apart
// from the other grouping tests, which need no font and also run on Windows.
#include <gtest/gtest.h>

#include <vector>

#include "components/component_stage.h"
#include "frame/allocator.h"
#include "frame/analysis_params.h"
#include "frame/status.h"
#include "grouping/component_grouping.h"
#include "grouping/neighbour_table_reference.h"
#include "grouping/rendered_page_params.h"
#include "text_page.h"

namespace {

// A rendered page of text: every node's choice as the tables make it.
TEST(ComponentGrouping, OnePassChoiceMatchesTheNeighbourTablesOnRenderedText) {
  if (textpage::find_font("DejaVuSerif.ttf").empty()) GTEST_SKIP() << "no DejaVu font";
  textpage::TextPageSpec spec;
  spec.width = 1240;
  spec.height = 1754;
  spec.dpi = 150;
  const textpage::BilevelPage page = textpage::render_text_page(spec);
  AnalysisParams params = params_keeping_runs(page);
  ComponentList components{};
  ASSERT_EQ(find_components(&params, &components), STATUS_OK);
  ChainNodeList nodes{};
  int32_t* labels = nullptr;
  int32_t chain_count = 0;
  ASSERT_EQ(group_components(&components, &params.runs, &nodes, &labels, kDefaultSizeThreshold, &chain_count),
            STATUS_OK);
  const std::vector<int32_t> expected = neighbour_table_reference::chosen_neighbours(
      neighbour_table_reference::fill_neighbour_tables(params.runs, components, nodes), components, nodes);
  int32_t chosen = 0;
  for (int32_t k = 0; k < nodes.count; ++k) {
    EXPECT_EQ(nodes.items[k].chosen_neighbour, expected[size_t(k)]) << "node " << k;
    if (expected[size_t(k)] >= 0) ++chosen;
  }
  EXPECT_GT(chosen, nodes.count / 2);  // letters of words choose their followers
  release_chain_nodes(&nodes);
  zero_free(labels);
  free_kept_runs(&params);
  free_component_list(&components);
}

}  // namespace
