// Reading image files into images and writing images to files, through the codec table.
#include "image_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <exception>
#include <new>

#include "atomic_file.h"
#include "codec.h"

namespace imaging {
namespace {

constexpr double kMetresPerInch = 0.0254;
constexpr int kUnknownResolution = 96;
// Formats are recognised from at most this many leading bytes, both in detection and in codec
// choice.
constexpr size_t kSignatureBytes = 64;

// Reads at most max_size bytes of a regular file (the whole file when max_size is 0 and
// the file is within the byte limit).
bool read_file(const std::string& path, size_t max_size, std::vector<uint8_t>* bytes,
               std::string* error) {
  // O_CLOEXEC keeps the descriptor from passing into programs started while it is open.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = "cannot open file: " + path + " (" + std::strerror(errno) + ")";
    return false;
  }
  struct stat info {};
  // fstat runs on the descriptor already opened, so the check applies to that very file. A folder
  // or device is refused here, and a failed fstat gives the same message.
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    *error = "not a regular file: " + path;
    return false;
  }
  const auto file_size = static_cast<uint64_t>(info.st_size);
  // Only a whole-file read is held to max_bytes. A bounded read, such as detect_format's 64 bytes,
  // takes a prefix of a file of any size.
  if (max_size == 0 && file_size > static_cast<uint64_t>(decode_limits().max_bytes)) {
    close(fd);
    *error = "file too large: " + std::to_string(file_size) + " bytes";
    return false;
  }
  const size_t wanted = max_size == 0 ? static_cast<size_t>(file_size)
                                      : static_cast<size_t>(std::min<uint64_t>(file_size, max_size));
  try {
    // assign may throw bad_alloc for a large file. The exception becomes an error, and the
    // descriptor is closed first.
    bytes->assign(wanted, 0);
  } catch (const std::bad_alloc&) {
    close(fd);
    *error = "out of memory reading " + path;
    return false;
  }
  size_t done = 0;
  while (done < wanted) {
    // read may return fewer bytes than asked, so the loop goes on from done until wanted is
    // reached.
    const ssize_t n = read(fd, bytes->data() + done, wanted - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // errno is saved before close, which may overwrite it.
      const int code = errno;
      close(fd);
      *error = "cannot read file: " + path + " (" + std::strerror(code) + ")";
      return false;
    }
    if (n == 0) break;  // the file shrank while we read it
    done += static_cast<size_t>(n);
  }
  close(fd);
  // Trimming to the bytes read means a file that shrank gives its shorter content, not trailing
  // zeros.
  bytes->resize(done);
  return true;
}

// The codec for a file: the one its content names; failing that, the one of the format
// code. A format code that disagrees with the content is overruled without comment.
const Codec* choose_codec(const std::vector<uint8_t>& file, int format_code, std::string* error) {
  if (file.empty()) {
    *error = "empty file";
    return nullptr;
  }
  // Content comes first. PNG bytes passed with the BMP code are decoded as PNG.
  const Codec* codec = codec_for_content(file.data(), std::min(file.size(), kSignatureBytes));
  // Only when no signature matches does the format code pick the codec. Its decoder then reports
  // wrong content in its own words, such as "not a PNG file".
  if (codec == nullptr) codec = codec_for_format(format_code);
  if (codec == nullptr) *error = "unknown image format";
  return codec;
}

int writer_format_for_path(const std::string& path) {
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  // A dot before the last slash belongs to a folder name, so "a.dir/file" has no extension and
  // gives 0.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return 0;
  std::string extension = path.substr(dot + 1);
  // Lower-casing lets "w.TIFF" and "w.JPG" reach their writers.
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (extension == "tif" || extension == "tiff") return kFormatTiff;
  if (extension == "png") return kFormatPng;
  if (extension == "bmp") return kFormatBmp;
  if (extension == "jpg" || extension == "jpeg") return kFormatJpeg;
  if (extension == "pbm" || extension == "pgm" || extension == "ppm" || extension == "pnm") {
    return kFormatPnm;
  }
  // Any other extension, "gif" included, gives 0. codec_for_format finds no codec for 0, so the
  // writers report that there is no writer.
  return 0;
}

}  // namespace

namespace {
DecodeLimits& current_decode_limits() {
  // A function-local static is built on first use, so the limits are ready even for callers that
  // run during static initialisation. set_decode_limits overwrites this one object in place.
  static DecodeLimits limits;
  return limits;
}
}  // namespace

const DecodeLimits& decode_limits() { return current_decode_limits(); }

void set_decode_limits(const DecodeLimits& limits) { current_decode_limits() = limits; }

bool check_image_size(int64_t width, int64_t height, int bits_per_pixel, std::string* error) {
  if (width < 1 || height < 1) {
    *error = "bad image size: " + std::to_string(width) + " x " + std::to_string(height);
    return false;
  }
  const DecodeLimits& limits = decode_limits();
  // The sides are checked first, which bounds the products computed below.
  bool fits = width <= limits.max_dimension && height <= limits.max_dimension;
  if (fits) {
    // Bits per row are rounded up to whole 32-bit words of 4 bytes each: 13 pixels at 24 bpp are
    // 312 bits, 10 words, 40 bytes. A depth of 0 or less counts as 1 bit.
    const int64_t stride = (width * std::max(bits_per_pixel, 1) + 31) / 32 * 4;
    // With the default limits, 20000 x 20000 passes the side check but fails here: 400 million
    // pixels exceed the 268 million allowed.
    fits = width * height <= limits.max_pixels && stride * height <= limits.max_bytes;
  }
  if (!fits) {
    *error = "image too large: " + std::to_string(width) + " x " + std::to_string(height);
  }
  return fits;
}

int dpi_from_pixels_per_metre(double pixels_per_metre) {
  // The negated test also sends NaN to 96.
  if (!(pixels_per_metre > 0)) return kUnknownResolution;
  const double dpi = std::round(pixels_per_metre * kMetresPerInch);
  // A value that rounds below 1 also means "not stated": 19 ppm gives 0.48, then 0, so it reads as
  // 96.
  if (dpi < 1) return kUnknownResolution;
  // The cap keeps the conversion to int in range.
  return dpi > 1e6 ? 1000000 : static_cast<int>(dpi);
}

int pixels_per_metre_from_dpi(int dpi) {
  // 0 stands for "no resolution"; dpi_from_pixels_per_metre reads it back as 96.
  if (dpi < 1) return 0;
  // 300 dpi gives 11811.02, stored as 11811. 150 dpi gives 5905.5, and lround takes halves away
  // from zero, giving 5906.
  return static_cast<int>(std::lround(dpi / kMetresPerInch));
}

bool Image::load(const std::string& path, int format_code, int page_index) {
  // The image is cleared before the file is read, so a missing file leaves it empty.
  destroy();
  source_ = SourceInfo{};
  std::vector<uint8_t> file;
  if (!read_file(path, 0, &file, &last_error_)) return false;
  return load_from_memory(file, format_code, page_index);
}

bool Image::load_from_memory(const std::vector<uint8_t>& file, int format_code, int page_index) {
  // A null decode means the chosen codec's own decoder.
  return load_with(file, format_code, page_index, nullptr);
}

bool Image::load_with(const std::vector<uint8_t>& file, int format_code, int page_index,
                      const std::function<bool(Image*)>& decode) {
  // The old image is dropped first, so every failure below leaves this image empty rather than
  // showing the previous picture.
  destroy();
  source_ = SourceInfo{};
  const Codec* codec = choose_codec(file, format_code, &last_error_);
  if (codec == nullptr) return false;
  // A negative page is refused. A page after the first is accepted only from a codec that counts
  // pages. The message counts from 1, so page_index 1 reports "no page 2".
  if (page_index < 0 || (page_index > 0 && codec->count_pages == nullptr)) {
    last_error_ = "no page " + std::to_string(page_index + 1) + " in the file";
    return false;
  }
  // Decoding goes into a separate image, so a decoder that throws or fails halfway never leaves
  // partial pixels in *this.
  Image decoded;
  bool ok = false;
  try {
    // A given decode function replaces the codec's own; it receives only the target image, not
    // file or page_index.
    ok = decode ? decode(&decoded) : codec->decode(file, page_index, &decoded);
  } catch (const std::bad_alloc&) {
    decoded.set_last_error(std::string("out of memory decoding a ") + codec->name + " file");
  } catch (const std::exception& e) {
    decoded.set_last_error(std::string(codec->name) + " decoder failed: " + e.what());
  }
  // A decoder that reports success but gives an empty image counts as a failure.
  if (ok && !decoded.is_valid()) {
    ok = false;
    decoded.set_last_error(std::string(codec->name) + " decoder returned no image");
  }
  if (!ok) {
    // The decoder's own message is kept when it set one; otherwise a generic one names the codec.
    last_error_ = decoded.last_error().empty() ? std::string("cannot decode ") + codec->name + " file"
                                               : decoded.last_error();
    return false;
  }
  *this = std::move(decoded);
  // The moved image carries the decoder's SourceInfo and last error. Where the decoder left format
  // unset, format comes from the content, or from the codec's code if the content names none, and
  // page_index is filled with it. A decoder that sets format must set page_index itself.
  if (source_.format == kFormatUnknown) {
    const int by_content = format_for_content(file.data(), std::min(file.size(), kSignatureBytes));
    source_.format = by_content != kFormatUnknown ? by_content : codec->format;
    source_.page_index = page_index;
  }
  // A codec that gives an image with a text in its last error read the page only in part.
  damaged_ = !last_error_.empty();
  return true;
}

int detect_format(const std::string& path) {
  std::vector<uint8_t> head;
  std::string error;
  // Only the first 64 bytes are read. A missing or unreadable path reports unknown, and the error
  // is dropped.
  if (!read_file(path, kSignatureBytes, &head, &error)) return kFormatUnknown;
  return format_for_content(head.data(), head.size());
}

int detect_format_in_memory(const std::vector<uint8_t>& file) {
  return format_for_content(file.data(), std::min(file.size(), kSignatureBytes));
}

int count_pages(const std::string& path, int format_code, std::string* error) {
  std::vector<uint8_t> file;
  if (!read_file(path, 0, &file, error)) return 0;
  return count_pages_in_memory(file, format_code, error);
}

int count_pages_in_memory(const std::vector<uint8_t>& file, int format_code, std::string* error) {
  // error is cleared first, so text in it after a positive count can only come from the codec,
  // such as a damaged chain of pages.
  error->clear();
  const Codec* codec = choose_codec(file, format_code, error);
  if (codec == nullptr) return 0;
  // A codec without a page counter means a single-image format, so the answer is 1 without any
  // decoding.
  if (codec->count_pages == nullptr) return 1;
  try {
    return codec->count_pages(file, error);
  } catch (const std::exception& e) {
    *error = std::string(codec->name) + " page count failed: " + e.what();
    return 0;
  }
}

bool encode_image(const Image& image, const WriteOptions& options, std::vector<uint8_t>* bytes,
                  std::string* error) {
  // bytes is cleared first, so a refusal never leaves earlier content behind.
  bytes->clear();
  if (!image.is_valid()) {
    *error = "image is empty";
    return false;
  }
  const Codec* codec = codec_for_format(options.format);
  // A codec that only reads has no encode function and counts as having no writer.
  if (codec == nullptr || codec->encode == nullptr) {
    *error = "no writer for that file type";
    return false;
  }
  try {
    return codec->encode(image, options, bytes, error);
  } catch (const std::exception& e) {
    *error = std::string(codec->name) + " encoder failed: " + e.what();
    return false;
  }
}

bool encode_tiff_file(const std::vector<const Image*>& pages, const WriteOptions& options,
                      std::vector<uint8_t>* bytes, std::string* error) {
  bytes->clear();
  if (pages.empty()) {
    *error = "no pages to write";
    return false;
  }
  // Every page is checked before any encoding, so one bad page anywhere yields no TIFF bytes at
  // all. A null pointer gets the same message as an empty image.
  for (const Image* page : pages) {
    if (page == nullptr || !page->is_valid()) {
      *error = "image is empty";
      return false;
    }
  }
  try {
    // The pages go straight to the TIFF encoder, not through the codec table.
    return encode_tiff_pages(pages, options, bytes, error);
  } catch (const std::exception& e) {
    *error = std::string("TIFF encoder failed: ") + e.what();
    return false;
  }
}

bool write_image_file(const Image& image, const std::string& path, const WriteOptions& options,
                      std::string* error) {
  if (!image.is_valid()) {
    *error = "image is empty";
    return false;
  }
  WriteOptions chosen = options;
  // An explicit format wins over the extension; format 0 takes it from the path.
  if (chosen.format == kFormatUnknown) chosen.format = writer_format_for_path(path);
  const Codec* codec = codec_for_format(chosen.format);
  // This check repeats the one in encode_image so that the error can name the path.
  if (codec == nullptr || codec->encode == nullptr) {
    *error = "no writer for the file type of " + path;
    return false;
  }
  std::vector<uint8_t> bytes;
  // The whole file is encoded in memory first, so an encoder refusal fails before the disk is
  // touched.
  if (!encode_image(image, chosen, &bytes, error)) return false;
  // Only complete bytes reach the file replacement. A write that fails there leaves the target as
  // it was.
  return replace_file_atomically(path, bytes, error);
}

bool write_tiff_pages(const std::vector<const Image*>& pages, const std::string& path,
                      const WriteOptions& options, std::string* error) {
  std::vector<uint8_t> bytes;
  if (!encode_tiff_file(pages, options, &bytes, error)) return false;
  return replace_file_atomically(path, bytes, error);
}

}  // namespace imaging
