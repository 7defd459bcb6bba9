// The pages of a TIFF file's bytes read one after another through one libtiff handle: each
// page's directory is reached from the one before, so reading every page of a file costs
// one pass over its directories instead of a walk from the first for each page.
#ifndef ORVANE_IMAGING_CODECS_TIFF_PAGES_H
#define ORVANE_IMAGING_CODECS_TIFF_PAGES_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "image.h"
#include "tiff_memory.h"

namespace imaging {

class TiffPages {
 public:
  // file must outlive the object.
  explicit TiffPages(const std::vector<uint8_t>& file);
  ~TiffPages();
  TiffPages(const TiffPages&) = delete;
  TiffPages& operator=(const TiffPages&) = delete;

  // Decodes page page_index (from 0) as the TIFF codec's decode does. Fastest when pages
  // are read in order; any order works.
  bool decode(int page_index, Image* image);

  // The handle positioned on page page_index, for a caller that reads the page's own
  // fields and samples (null, with error, when the page cannot be reached). The handle
  // stays this object's.
  TIFF* page(int page_index, std::string* error);
  TiffMemory& memory() { return memory_; }
  // The number of pages, counted when first asked.
  int page_count();

 private:
  const std::vector<uint8_t>& file_;
  TiffMemory memory_;
  TiffHandle tif_;
  std::string open_error_;
  int current_ = 0;
  int page_count_ = -1;
};

}  // namespace imaging

#endif  // ORVANE_IMAGING_CODECS_TIFF_PAGES_H
