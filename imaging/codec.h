// One entry of the kit's codec table: how a format is recognised, read and written.
// Codecs work on the file's bytes in memory; the caller has already refused files
// larger than the decode limits.
#ifndef ORVANE_IMAGING_CODEC_H
#define ORVANE_IMAGING_CODEC_H

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "image.h"
#include "image_io.h"

namespace imaging {

// A file name extension of the files a codec reads.
struct CodecExtension {
  const char* extension;  // lower case, without the dot: "tif"
  int format;             // FormatCode of such files
  // Files of this format carry no signature recognise() knows (TGA, WBMP): when no codec
  // recognises a file's content, only its name can say that it is one.
  bool named_only;
};

struct Codec {
  int format;        // FormatCode
  const char* name;  // "TIFF", "PNG", ...
  // True when the first bytes of a file (up to 64 of them) are this format's signature.
  bool (*recognise)(const uint8_t* head, size_t size);
  // Decodes page page_index (from 0). On failure returns false and leaves a short text
  // naming the problem in image->last_error() ("not a PNG file", "truncated TIFF strip").
  // A page decoded only in part returns true with a text naming the damage in
  // image->last_error(); a clean decode leaves it empty.
  bool (*decode)(const std::vector<uint8_t>& file, int page_index, Image* image);
  // Number of pages; null for single-image formats. Sets error for a damaged chain of
  // pages as count_pages_in_memory says.
  int (*count_pages)(const std::vector<uint8_t>& file, std::string* error);
  // Encodes one image; null when the kit has no writer for the format.
  bool (*encode)(const Image& image, const WriteOptions& options, std::vector<uint8_t>* out,
                 std::string* error);
  // The extensions of the files it reads, each with its format.
  std::span<const CodecExtension> extensions;
};

// The codec table's entry for a file name extension (any case, without the dot), or null
// when no codec reads files of that name.
const CodecExtension* codec_extension(std::string_view extension);

// The codec of a format code, or null when the kit has none.
const Codec* codec_for_format(int format);
// Every codec, in the order detection tries their signatures.
const std::vector<const Codec*>& all_codecs();
// The first codec whose signature the first bytes of a file match, or null.
const Codec* codec_for_content(const uint8_t* head, size_t size);
// The format code of the first bytes of a file: that of the codec recognising them, made
// exact where one codec reads several formats (a JPEG 2000 code stream is 12, a jp2 file 11;
// Sun raster 15, icon 5, PCX 8, metafiles 10). kFormatUnknown when no codec recognises them.
int format_for_content(const uint8_t* head, size_t size);

// Encodes several images as the pages of one TIFF file, in order (the TIFF codec's writer
// for more than one image; WriteOptions as for encode).
bool encode_tiff_pages(const std::vector<const Image*>& pages, const WriteOptions& options,
                       std::vector<uint8_t>* out, std::string* error);

// Each codec file defines one of these.
const Codec& bmp_codec();
const Codec& pnm_codec();
const Codec& pgx_codec();
const Codec& tiff_codec();
const Codec& png_codec();
const Codec& jpeg_codec();
const Codec& jpeg2000_codec();  // jp2 files and raw code streams
const Codec& gif_codec();
const Codec& magick_codec();    // TGA, PCX, WBMP, ICO, Sun raster, WMF via GraphicsMagick

}  // namespace imaging

#endif  // ORVANE_IMAGING_CODEC_H
