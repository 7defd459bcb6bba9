// Reading and writing image files. Every file is treated as hostile: lengths and offsets
// are checked before use and sizes over the limits are refused before any allocation.
#ifndef ORVANE_IMAGING_IMAGE_IO_H
#define ORVANE_IMAGING_IMAGE_IO_H

#include <string>
#include <vector>

#include "image.h"

namespace imaging {

// Limits checked before any pixel memory is allocated.
struct DecodeLimits {
  int64_t max_pixels = int64_t{1} << 28;  // 268 million pixels (16384 × 16384)
  int64_t max_bytes = int64_t{1} << 30;   // decoded bytes of one image
  int max_dimension = 65535;
};
const DecodeLimits& decode_limits();

// Recognises the format of a file by its first bytes; kFormatUnknown when none matches.
int detect_format(const std::string& path);

// Number of pages (images) in a file: TIFF directories; 1 for single-image formats.
// Returns 0 and sets error when the file cannot be read.
int count_pages(const std::string& path, int format_code, std::string* error);

// Output choices. Where a field is left at its default the writer keeps what the image's
// SourceInfo says or the format's lossless default (1-bit TIFF as CCITT G4, others Deflate).
struct WriteOptions {
  int format = kFormatUnknown;  // 0: from the target's extension
  int tiff_compression = 0;     // 0: keep the source's, or the default
  int jpeg_quality = 95;
};

// Writes one image. The file goes to a temporary file in the target's folder, which is
// renamed over the target only when complete: a failure leaves the target as it was.
// Returns false and sets error on failure.
bool write_image_file(const Image& image, const std::string& path, const WriteOptions& options,
                      std::string* error);

// Writes several images as the pages of one TIFF file, in order, atomically as above.
bool write_tiff_pages(const std::vector<const Image*>& pages, const std::string& path,
                      const WriteOptions& options, std::string* error);

}  // namespace imaging

#endif  // ORVANE_IMAGING_IMAGE_IO_H
