// Reading and writing image files. Every file is treated as hostile: lengths and offsets
// are checked before use and sizes over the limits are refused before any allocation.
#ifndef ORVANE_IMAGING_IMAGE_IO_H
#define ORVANE_IMAGING_IMAGE_IO_H

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "image.h"

namespace imaging {

struct JpegMarker;

// Limits checked before any pixel memory is allocated.
struct DecodeLimits {
  int64_t max_pixels = int64_t{1} << 28;  // 268 million pixels (16384 × 16384)
  int64_t max_bytes = int64_t{1} << 30;   // decoded bytes of one image
  int max_dimension = 65535;
};
const DecodeLimits& decode_limits();
// Replaces the limits, for a program that sets its own memory budget. Call it before any
// decoding starts: the limits are read without a lock.
void set_decode_limits(const DecodeLimits& limits);

// Checks an image size against decode_limits() before anything is allocated: both sides at
// least 1 and at most max_dimension, the pixels and the decoded bytes of an image of that
// depth within their limits. On refusal returns false and sets error
// ("image too large: 90000 x 90000", "bad image size: 0 x 10").
bool check_image_size(int64_t width, int64_t height, int bits_per_pixel, std::string* error);

// Dots per inch of a resolution in pixels per metre: × 0.0254, rounded; 96 when the value
// is 0 or negative (files that do not say).
int dpi_from_pixels_per_metre(double pixels_per_metre);
// Pixels per metre of a resolution in dots per inch: ÷ 0.0254, rounded.
int pixels_per_metre_from_dpi(int dpi);

// Whether a codec of the kit reads files with this name extension (any case, without the
// dot): every extension of the codec table, "pbm" among them.
bool kit_reads_extension(std::string_view extension);
// The format a file name extension (any case, without the dot) names when files of that
// format have no signature (TGA, WBMP), so that only the name can tell them; kFormatUnknown
// for every other extension. For a file whose content no codec recognised.
int format_named_only_by_extension(std::string_view extension);

// Recognises the format of a file by its first bytes; kFormatUnknown when none matches.
int detect_format(const std::string& path);
// The same for a file's bytes in memory.
int detect_format_in_memory(const std::vector<uint8_t>& file);

// Number of pages (images) in a file: TIFF directories; 1 for single-image formats.
// error is cleared first. Returns 0 and sets error when the file cannot be read. Returns
// the pages found and sets error when the chain of pages is damaged (a TIFF directory that
// links back to itself or to an earlier one, or a link beyond the end of the file): pages
// after the damage may be lost, so a caller that would rewrite the file must refuse it.
int count_pages(const std::string& path, int format_code, std::string* error);
// The same for a file's bytes in memory.
int count_pages_in_memory(const std::vector<uint8_t>& file, int format_code, std::string* error);

// Reads the pages of a file's bytes one after another. Reading them in order costs one pass
// over the file: a TIFF's pages are reached each from the one before, where reading page N
// with Image::load_from_memory walks the chain of pages from the first.
class PageReader {
 public:
  // file must outlive the reader; format_code as for Image::load_from_memory.
  PageReader(const std::vector<uint8_t>& file, int format_code);
  ~PageReader();
  PageReader(const PageReader&) = delete;
  PageReader& operator=(const PageReader&) = delete;

  // Decodes page page_index (from 0) into image, as image->load_from_memory would.
  bool read(int page_index, Image* image);

 private:
  struct Tiff;
  const std::vector<uint8_t>& file_;
  int format_code_;
  bool tiff_file_;              // by format_code, else by content
  std::unique_ptr<Tiff> tiff_;  // a TIFF's pages, opened on the first read
};

// Output choices. Where a field is left at its default the writer keeps what the image's
// SourceInfo says or the format's lossless default (1-bit TIFF as CCITT G4, others Deflate).
struct WriteOptions {
  int format = kFormatUnknown;  // 0: from the target's extension
  int tiff_compression = 0;     // 0: keep the source's, or the default
  int jpeg_quality = 95;
  // JPEG: when set, these APPn and COM markers are written, in this order, in place of the
  // encoder's own JFIF header, so that a re-encoded file keeps those of the file it came from.
  const std::vector<JpegMarker>* jpeg_markers = nullptr;
};

// Encodes one image into the bytes write_image_file would write, for a caller that wants
// to check them, or write them itself, before anything reaches the disk. options.format
// must name the file type (there is no path to take it from). Returns false and sets error
// on failure.
bool encode_image(const Image& image, const WriteOptions& options, std::vector<uint8_t>* bytes,
                  std::string* error);

// The same for several images as the pages of one TIFF file, in order.
bool encode_tiff_file(const std::vector<const Image*>& pages, const WriteOptions& options,
                      std::vector<uint8_t>* bytes, std::string* error);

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
