// The codec table: extensions to format codes, format codes to codecs, and the order in
// which signatures are tried.
#include <algorithm>

#include "codec.h"

namespace imaging {
namespace {

struct ExtensionEntry {
  std::string_view extension;
  int format;
};

// The extension table of the open operation. "pbm" is deliberately absent: such files are
// recognised by content (format code 0).
constexpr ExtensionEntry kExtensions[] = {
    {"bmp", kFormatBmp},  {"gif", kFormatGif},   {"jpg", kFormatJpeg}, {"jpeg", kFormatJpeg},
    {"png", kFormatPng},  {"ico", kFormatIco},   {"tif", kFormatTiff}, {"tiff", kFormatTiff},
    {"tga", kFormatTga},  {"pcx", kFormatPcx},   {"wbmp", kFormatWbmp}, {"wmf", kFormatWmf},
    {"emf", kFormatWmf},  {"jp2", kFormatJp2},   {"j2k", kFormatJp2},  {"jpc", kFormatJpc},
    {"j2c", kFormatJpc},  {"pgx", kFormatPgx},   {"pnm", kFormatPnm},  {"pgm", kFormatPnm},
    {"ppm", kFormatPnm},  {"ras", kFormatRas},
};

}  // namespace

int format_code_for_extension(std::string_view extension) {
  for (const ExtensionEntry& entry : kExtensions) {
    if (entry.extension == extension) return entry.format;
  }
  return kFormatUnknown;
}

const Codec* codec_for_format(int format) {
  switch (format) {
    case kFormatBmp:
      return &bmp_codec();
    case kFormatGif:
      return &gif_codec();
    case kFormatJpeg:
      return &jpeg_codec();
    case kFormatPng:
      return &png_codec();
    case kFormatTiff:
      return &tiff_codec();
    case kFormatIco:
    case kFormatTga:
    case kFormatPcx:
    case kFormatWbmp:
    case kFormatWmf:
    case kFormatRas:
      return &magick_codec();
    case kFormatJp2:
    case kFormatJpc:
      return &jpeg2000_codec();
    case kFormatPgx:
      return &pgx_codec();
    case kFormatPnm:
      return &pnm_codec();
    default:
      return nullptr;
  }
}

const std::vector<const Codec*>& all_codecs() {
  // Strong signatures first; the GraphicsMagick formats, some of whose signatures are only
  // a few bytes, last.
  static const std::vector<const Codec*> codecs = {
      &bmp_codec(),  &png_codec(),      &tiff_codec(), &jpeg_codec(),  &gif_codec(),
      &jpeg2000_codec(), &pgx_codec(), &pnm_codec(),  &magick_codec(),
  };
  return codecs;
}

const Codec* codec_for_content(const uint8_t* head, size_t size) {
  for (const Codec* codec : all_codecs()) {
    if (codec->recognise != nullptr && codec->recognise(head, size)) return codec;
  }
  return nullptr;
}

int format_for_content(const uint8_t* head, size_t size) {
  const Codec* codec = codec_for_content(head, size);
  if (codec == nullptr) return kFormatUnknown;
  // The codec has checked the whole signature; its first byte tells the formats apart.
  if (codec == &jpeg2000_codec()) return head[0] == 0xFF ? kFormatJpc : kFormatJp2;
  if (codec == &magick_codec()) {
    switch (head[0]) {
      case 0x59:
        return kFormatRas;
      case 0x00:
        return kFormatIco;
      case 0x0A:
        return kFormatPcx;
      default:
        return kFormatWmf;  // placeable or plain WMF, or EMF
    }
  }
  return codec->format;
}

}  // namespace imaging
