/*
 * Reads tab-separated manifests into maps from column name to value, and loads page images into
 * PageBitmaps through the imaging kit after reducing them to 1 bit. turned_copy allocates its
 * struct with zero_alloc, and free_page clears the bitmap before freeing that struct.
 */
#include "page_files.h"

#include <fstream>
#include <sstream>

#include "frame/allocator.h"
#include "frame/half_turn.h"
#include "image.h"
#include "image_io.h"

namespace eval {
namespace {

std::vector<std::string> split_tabs(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream in(line);
  std::string field;
  while (std::getline(in, field, '\t')) fields.push_back(field);
  return fields;
}

}  // namespace

std::vector<std::map<std::string, std::string>> read_manifest(const std::filesystem::path& path) {
  std::vector<std::map<std::string, std::string>> rows;
  std::ifstream in(path);
  std::string line;
  // An empty or unreadable file gives no rows; the first line is always taken as the header.
  if (!std::getline(in, line)) return rows;
  const std::vector<std::string> header = split_tabs(line);
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    const std::vector<std::string> fields = split_tabs(line);
    std::map<std::string, std::string> row;
    // Extra fields past the header are dropped, and short lines simply lack the trailing columns.
    for (size_t i = 0; i < header.size() && i < fields.size(); ++i) row[header[i]] = fields[i];
    rows.push_back(row);
  }
  return rows;
}

PageBitmap* load_page(const std::string& path, std::string* error) {
  imaging::Image image(path, imaging::kFormatUnknown);
  if (!image.is_valid()) {
    *error = image.last_error();
    return nullptr;
  }
  if (image.bits_per_pixel() != 1) image.decrease_to_1bpp();
  HGLOBAL block = image.copy_to_global();
  PageBitmap* page = page_bitmap_from_dib(block);
  // The block is freed right after the conversion, whether or not it succeeded.
  GlobalFree(block);
  if (page == nullptr) *error = "page not accepted";
  return page;
}

void free_page(PageBitmap* page) {
  page_bitmap_clear(page);
  zero_free(page);
}

PageBitmap* turned_copy(const PageBitmap* page) {
  PageBitmap* turned = static_cast<PageBitmap*>(zero_alloc(1, sizeof(PageBitmap)));
  if (turned == nullptr) return nullptr;
  // The copy keeps the source's rows, width and ink polarity, so turn_half writes into a bitmap of
  // the same shape.
  if (page_bitmap_init(page->rows, page->width, page_bitmap_stride(page->width), page->ink_is_zero, turned) != 0) {
    zero_free(turned);
    return nullptr;
  }
  turn_half(page, turned);
  return turned;
}

}  // namespace eval
