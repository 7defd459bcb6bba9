/*
 * Reads pages of an in-memory file into images; whether the file is a TIFF is settled once, from
 * the given format code or by detection when it is kFormatUnknown.
 */
#include "image_io.h"

#include "codecs/tiff_pages.h"

namespace imaging {

struct PageReader::Tiff {
  explicit Tiff(const std::vector<uint8_t>& file) : pages(file) {}
  TiffPages pages;
};

PageReader::PageReader(const std::vector<uint8_t>& file, int format_code)
    : file_(file),
      format_code_(format_code),
      tiff_file_((format_code != kFormatUnknown ? format_code : detect_format_in_memory(file)) ==
                 kFormatTiff) {}

PageReader::~PageReader() = default;

bool PageReader::read(int page_index, Image* image) {
  if (!tiff_file_) return image->load_from_memory(file_, format_code_, page_index);
  // A TIFF is parsed into pages on the first read only; later reads reuse that parse, and the
  // lambda decodes the requested page from it.
  if (!tiff_) tiff_ = std::make_unique<Tiff>(file_);
  return image->load_with(file_, format_code_, page_index, [this, page_index](Image* decoded) {
    return tiff_->pages.decode(page_index, decoded);
  });
}

}  // namespace imaging
