// Reading the evaluation's pages: their manifests and the pages themselves, as the library
// reads them. Shared by the evaluation and the programs that learn the decision's tables.
#ifndef ORVANE_BENCH_EVAL_PAGE_FILES_H
#define ORVANE_BENCH_EVAL_PAGE_FILES_H

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "frame/page_bitmap.h"

namespace eval {

// Reads a tab-separated manifest with a header row; returns its rows as maps from column
// name to value (empty when the file cannot be read).
std::vector<std::map<std::string, std::string>> read_manifest(const std::filesystem::path& path);

// Loads a page, reduced to 1 bit, into a PageBitmap (bottom-up rows, as the library reads
// them); null with error set when it cannot. Release with free_page.
PageBitmap* load_page(const std::string& path, std::string* error);

void free_page(PageBitmap* page);

// A copy of the page turned by half a turn with the library's own turn; null when memory
// runs out. Release with free_page.
PageBitmap* turned_copy(const PageBitmap* page);

}  // namespace eval

#endif  // ORVANE_BENCH_EVAL_PAGE_FILES_H
