// GIF reading on giflib: the first frame of the file, drawn on the logical screen.
//
// The depth follows the colour map: a map of at most 2 entries gives 1 bpp, at most 16
// gives 4 bpp, anything larger 8 bpp (a two-colour GIF of a page stays bilevel). Pixel
// indices beyond the map are kept when they fit the depth and show as black. The part of
// the screen outside the frame takes the transparent index when the frame has one, else
// the background index; a screen that cannot hold the frame, or that dwarfs it, gives way
// to the frame alone. Interlaced frames are put back in row order. The transparent
// index comes from the graphics control extension before the frame. GIF holds no
// resolution, so the image keeps the default.
#include <algorithm>
#include <cstring>
#include <string>

#include <gif_lib.h>

#include "codec.h"

namespace imaging {
namespace {

// An LZW code of at most 12 bits stands for at most 4096 pixels, so a frame cannot hold
// more than this many pixels for each byte of the file.
constexpr int64_t kMaxPixelsPerFileByte = 4096;
// A logical screen may exceed the first frame, but not by more than this: a huge screen
// around a tiny frame would be mostly invented background. The frame alone is used then.
constexpr int64_t kMaxScreenOverFrame = 4;
constexpr int64_t kScreenAlwaysAccepted = int64_t{1} << 20;
// The LZW code size after an image header: GIF allows up to 8 bits (256 colours). giflib
// refuses larger ones as if the read had failed; a few writers store up to 11.
constexpr int kMaxLzwCodeSize = 8;

bool recognise_gif(const uint8_t* head, size_t size) {
  return size >= 6 && (std::memcmp(head, "GIF87a", 6) == 0 || std::memcmp(head, "GIF89a", 6) == 0);
}

struct MemoryReader {
  const uint8_t* data;
  size_t size;
  size_t offset;
};

int read_memory(GifFileType* gif, GifByteType* buffer, int length) {
  MemoryReader* reader = static_cast<MemoryReader*>(gif->UserData);
  if (length <= 0) return 0;
  const size_t count = std::min(static_cast<size_t>(length), reader->size - reader->offset);
  std::memcpy(buffer, reader->data + reader->offset, count);
  reader->offset += count;
  return static_cast<int>(count);
}

// Closes the giflib handle on every path out of the decoder.
struct GifHandle {
  GifFileType* gif = nullptr;
  ~GifHandle() {
    if (gif != nullptr) {
      int error = 0;
      DGifCloseFile(gif, &error);
    }
  }
};

std::string gif_error_text(const char* what, int code) {
  if (code == D_GIF_ERR_READ_FAILED || code == D_GIF_ERR_EOF_TOO_SOON) {
    return std::string("truncated GIF ") + what;
  }
  const char* detail = GifErrorString(code);
  return std::string("damaged GIF ") + what + (detail != nullptr ? std::string(": ") + detail : "");
}

bool fail(Image* image, std::string text) {
  image->destroy();
  image->set_last_error(std::move(text));
  return false;
}

// Reads the frame's rows (in file order, which is interlaced when the frame says so)
// into indices, a width × height buffer in row order.
bool read_frame(GifFileType* gif, int width, int height, std::vector<uint8_t>* indices,
                std::string* error) {
  static const int kPassStart[4] = {0, 4, 2, 1};
  static const int kPassStep[4] = {8, 8, 4, 2};
  const bool interlaced = gif->Image.Interlace;
  const int passes = interlaced ? 4 : 1;
  for (int pass = 0; pass < passes; ++pass) {
    const int start = interlaced ? kPassStart[pass] : 0;
    const int step = interlaced ? kPassStep[pass] : 1;
    for (int y = start; y < height; y += step) {
      uint8_t* row = indices->data() + static_cast<size_t>(y) * width;
      if (DGifGetLine(gif, row, width) == GIF_ERROR) {
        *error = gif_error_text("image data", gif->Error);
        return false;
      }
    }
  }
  return true;
}

bool decode_gif(const std::vector<uint8_t>& file, int page_index, Image* image) {
  if (page_index != 0) return fail(image, "GIF file has only one page");
  if (!recognise_gif(file.data(), file.size())) return fail(image, "not a GIF file");
  constexpr size_t kHeaderBytes = 13;  // signature and logical screen descriptor
  if (file.size() < kHeaderBytes) return fail(image, "truncated GIF header");
  MemoryReader reader{file.data(), file.size(), 0};
  int open_error = 0;
  GifHandle handle;
  handle.gif = DGifOpen(&reader, read_memory, &open_error);
  if (handle.gif == nullptr) return fail(image, gif_error_text("header", open_error));
  GifFileType* gif = handle.gif;

  const DecodeLimits& limits = decode_limits();
  int transparent = -1;
  for (;;) {
    GifRecordType record = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif, &record) == GIF_ERROR) {
      return fail(image, gif_error_text("file", gif->Error));
    }
    if (record == TERMINATE_RECORD_TYPE) return fail(image, "GIF file holds no image");
    if (record == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* block = nullptr;
      if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) {
        return fail(image, gif_error_text("extension", gif->Error));
      }
      if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] == 4) {
        GraphicsControlBlock control;
        if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK) {
          transparent = control.TransparentColor;
        }
      }
      while (block != nullptr) {
        if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) {
          return fail(image, gif_error_text("extension", gif->Error));
        }
      }
      continue;
    }
    if (record != IMAGE_DESC_RECORD_TYPE) continue;

    if (DGifGetImageDesc(gif) == GIF_ERROR) {
      // giflib reads the LZW code size last and refuses one over 8 as a failed read.
      const size_t code_size_at = reader.offset - 1;
      if (reader.offset >= 1 && reader.offset < file.size() && file[code_size_at] > kMaxLzwCodeSize) {
        return fail(image, "unsupported GIF image: LZW code size " +
                               std::to_string(file[code_size_at]) + " (at most " +
                               std::to_string(kMaxLzwCodeSize) + " is read)");
      }
      return fail(image, gif_error_text("image header", gif->Error));
    }
    const GifImageDesc& desc = gif->Image;
    const int64_t frame_width = desc.Width;
    const int64_t frame_height = desc.Height;
    if (frame_width < 1 || frame_height < 1) return fail(image, "GIF image has no pixels");
    // The screen, or the frame alone when the screen cannot hold it.
    int64_t width = gif->SWidth;
    int64_t height = gif->SHeight;
    int64_t left = desc.Left;
    int64_t top = desc.Top;
    if (width < left + frame_width || height < top + frame_height ||
        width * height > std::max(kMaxScreenOverFrame * frame_width * frame_height, kScreenAlwaysAccepted)) {
      width = frame_width;
      height = frame_height;
      left = 0;
      top = 0;
    }
    for (int64_t side : {width, height, frame_width, frame_height}) {
      if (side > limits.max_dimension) {
        return fail(image, "image too large: " + std::to_string(width) + " x " + std::to_string(height));
      }
    }
    if (width * height > limits.max_pixels || frame_width * frame_height > limits.max_pixels) {
      return fail(image, "image too large: " + std::to_string(width) + " x " + std::to_string(height));
    }

    if (frame_width * frame_height > kMaxPixelsPerFileByte * static_cast<int64_t>(file.size())) {
      return fail(image, "damaged GIF file: " + std::to_string(frame_width) + " x " +
                             std::to_string(frame_height) + " pixels from " +
                             std::to_string(file.size()) + " bytes");
    }
    std::vector<uint8_t> indices(static_cast<size_t>(frame_width * frame_height));
    std::string error;
    if (!read_frame(gif, static_cast<int>(frame_width), static_cast<int>(frame_height), &indices,
                    &error)) {
      return fail(image, error);
    }

    const ColorMapObject* map = desc.ColorMap != nullptr ? desc.ColorMap : gif->SColorMap;
    const int map_size = map != nullptr ? std::clamp(map->ColorCount, 0, 256) : 0;
    const int fill = transparent >= 0 ? transparent : gif->SBackGroundColor;
    int largest = std::max({map_size - 1, fill, 1});
    for (uint8_t index : indices) largest = std::max(largest, static_cast<int>(index));
    const int bpp = largest < 2 ? 1 : (largest < 16 ? 4 : 8);
    if (!image->create(static_cast<int>(width), static_cast<int>(height), bpp)) {
      return fail(image, image->last_error());
    }

    std::vector<Rgb> palette(size_t{1} << bpp);
    if (map != nullptr) {
      for (int i = 0; i < map_size; ++i) {
        palette[i] = Rgb{map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue};
      }
    } else {
      // No colour map at all: a grey ramp keeps the indices visible.
      const int top_index = static_cast<int>(palette.size()) - 1;
      for (int i = 0; i <= top_index; ++i) {
        const uint8_t level = static_cast<uint8_t>(i * 255 / top_index);
        palette[i] = Rgb{level, level, level};
      }
    }
    image->set_palette(std::move(palette));

    const int per_byte = 8 / bpp;
    const uint8_t fill_index = static_cast<uint8_t>(std::clamp(fill, 0, (1 << bpp) - 1));
    for (int y = 0; y < height; ++y) {
      uint8_t* row = image->row(y);
      std::memset(row, 0, static_cast<size_t>(image->row_stride()));
      const bool frame_row = y >= top && y < top + frame_height;
      const uint8_t* source =
          frame_row ? indices.data() + static_cast<size_t>(y - top) * frame_width : nullptr;
      for (int x = 0; x < width; ++x) {
        uint8_t index = fill_index;
        if (frame_row && x >= left && x < left + frame_width) index = source[x - left];
        const int shift = 8 - bpp - (x % per_byte) * bpp;
        row[x / per_byte] |= static_cast<uint8_t>(index << shift);
      }
    }
    if (transparent >= 0 && transparent < (1 << bpp)) image->set_transparent_index(transparent);
    SourceInfo source_info;
    source_info.format = kFormatGif;
    image->set_source(source_info);
    image->set_last_error("");
    return true;
  }
}

}  // namespace

constexpr CodecExtension kGifExtensions[] = {{"gif", kFormatGif, false}};

const Codec& gif_codec() {
  static const Codec codec{kFormatGif, "GIF", recognise_gif, decode_gif, nullptr, nullptr,
                           kGifExtensions};
  return codec;
}

}  // namespace imaging
