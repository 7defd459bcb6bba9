// The codec table: extensions to format codes, format codes to codecs, and the order in
// which signatures are tried.
#include <algorithm>
#include <cctype>
#include <iterator>
#include <string>

#include "codec.h"

namespace imaging {
namespace {

// Left out of the open operation's table (format_code_for_extension), which predates the
// codec table: such files are recognised by content (format code 0).
constexpr std::string_view kOpenedByContentOnly[] = {"pbm"};

std::string lower_case(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

}  // namespace

const CodecExtension* codec_extension(std::string_view extension) {
  const std::string lower = lower_case(extension);
  for (const Codec* codec : all_codecs()) {
    for (const CodecExtension& entry : codec->extensions) {
      if (lower == entry.extension) return &entry;
    }
  }
  return nullptr;
}

int format_code_for_extension(std::string_view extension) {
  const bool content_only = std::find(std::begin(kOpenedByContentOnly),
                                      std::end(kOpenedByContentOnly),
                                      extension) != std::end(kOpenedByContentOnly);
  // The open operation's table is case-sensitive: its callers give lower case.
  const CodecExtension* entry = codec_extension(extension);
  if (content_only || entry == nullptr || lower_case(extension) != extension) {
    return kFormatUnknown;
  }
  return entry->format;
}

bool kit_reads_extension(std::string_view extension) {
  return codec_extension(extension) != nullptr;
}

int format_named_only_by_extension(std::string_view extension) {
  const CodecExtension* entry = codec_extension(extension);
  return entry != nullptr && entry->named_only ? entry->format : kFormatUnknown;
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
