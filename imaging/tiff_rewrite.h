// A TIFF file written again with some of its pages turned, and nothing else changed: a page
// kept is copied as it is stored (its strips or tiles byte for byte, every tag), a page
// turned gets its samples turned and coded as before, and every tag of it that does not
// describe the pixels' layout (descriptions, dates, EXIF and GPS directories, ICC profile,
// XMP, IPTC, private tags) is carried over byte for byte. The file keeps its byte order
// and its kind (classic or BigTIFF).
#ifndef ORVANE_IMAGING_TIFF_REWRITE_H
#define ORVANE_IMAGING_TIFF_REWRITE_H

#include <cstdint>
#include <string>
#include <vector>

namespace imaging {

struct TiffRewriteOptions {
  // Turns pages by their Orientation tag alone: no sample is decoded or written. Half turns
  // only (Orientation 1 and 3 swap, 2 and 4), since the kit shows quarter-turned
  // orientations as stored.
  bool orientation_tag_only = false;
  int jpeg_quality = 95;  // for JPEG-compressed pages, which are coded anew
};

// Writes file with page p turned clockwise by rotations[p] degrees (0, 90, 180 or 270; 0
// keeps the page) as the page is shown, that is after its Orientation tag. A quarter turn
// swaps the page's horizontal and vertical resolution. note is set when a page lost
// something to being coded anew (JPEG compression). Returns false, with the reason in
// error and nothing in out, when a page cannot be turned without changing more than its
// turn (see turn_tiff_page), or the file's structure cannot be read whole.
bool rewrite_tiff(const std::vector<uint8_t>& file, const std::vector<int>& rotations,
                  const TiffRewriteOptions& options, std::vector<uint8_t>* out,
                  std::string* note, std::string* error);

// The first way in which rewritten is not file rewritten as rotations say, in its
// structure: the number of pages, a kept page's tags and strips or tiles, a turned page's
// tags other than those of the pixels' layout (and the resolutions, swapped for a quarter
// turn). "" when there is none. The pixels are the caller's to compare.
std::string tiff_rewrite_difference(const std::vector<uint8_t>& file,
                                    const std::vector<uint8_t>& rewritten,
                                    const std::vector<int>& rotations, bool orientation_tag_only);

}  // namespace imaging

#endif  // ORVANE_IMAGING_TIFF_REWRITE_H
