// Decodes one file with the imaging kit, every page, for the conformance run
// (run_conformance.py). It is run once a file so that a crash costs one file, not the run.
//   decode_with_kit FILE OUT_PREFIX
// Writes each page's pixels as 8-bit RGBA rows, top row first, to OUT_PREFIX.PAGE.rgba
// (alpha 255 where the image has none, 0 on its transparent palette index) and prints one tab-separated line a page:
//   page  PAGE  WIDTH  HEIGHT  HAS_ALPHA(0/1)  DAMAGED(0/1)  LAST_ERROR
// or, when the file (or a page) is refused:
//   refused  PAGE  LAST_ERROR
// Exits 0 unless the file cannot be read at all.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "image.h"
#include "image_io.h"

namespace {

std::string lower_extension(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string extension = path.substr(dot + 1);
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension;
}

// The format the tool would open the file as: by content, else by a signature-less name.
int format_of(const std::string& path, const std::vector<uint8_t>& bytes) {
  const int by_content = imaging::detect_format_in_memory(bytes);
  if (by_content != imaging::kFormatUnknown) return by_content;
  return imaging::format_named_only_by_extension(lower_extension(path));
}

// Error texts go on one line of the report.
std::string one_line(std::string text) {
  std::replace_if(text.begin(), text.end(), [](char c) { return c == '\t' || c == '\n'; }, ' ');
  return text;
}

int palette_index(const imaging::Image& image, int x, int y) {
  const uint8_t* row = image.row(y);
  switch (image.bits_per_pixel()) {
    case 1:
      return (row[x / 8] >> (7 - x % 8)) & 1;
    case 4:
      return (row[x / 2] >> (x % 2 == 0 ? 4 : 0)) & 0x0F;
    default:
      return row[x];
  }
}

bool write_rgba(const imaging::Image& image, const std::string& path) {
  const int width = image.width();
  const int height = image.height();
  const std::vector<uint8_t>& alpha = image.alpha();
  const int transparent = image.bits_per_pixel() <= 8 ? image.transparent_index() : -1;
  std::vector<uint8_t> row(static_cast<size_t>(width) * 4);
  std::ofstream out(path, std::ios::binary);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const imaging::Rgb color = image.pixel_color(x, y);
      uint8_t* pixel = &row[static_cast<size_t>(x) * 4];
      pixel[0] = color.red;
      pixel[1] = color.green;
      pixel[2] = color.blue;
      pixel[3] = image.has_alpha() ? alpha[static_cast<size_t>(y) * width + x] : 255;
      if (transparent >= 0 && palette_index(image, x, y) == transparent) pixel[3] = 0;
    }
    out.write(reinterpret_cast<const char*>(row.data()), static_cast<std::streamsize>(row.size()));
  }
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: decode_with_kit FILE OUT_PREFIX\n";
    return 2;
  }
  const std::string path = argv[1];
  const std::string prefix = argv[2];
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::cerr << "decode_with_kit: " << path << ": cannot read\n";
    return 2;
  }
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const int format = format_of(path, bytes);
  std::string error;
  int pages = imaging::count_pages_in_memory(bytes, format, &error);
  if (pages < 1) pages = 1;  // the first page's decode names the cause
  for (int page = 0; page < pages; ++page) {
    imaging::Image image;
    if (!image.load_from_memory(bytes, format, page)) {
      std::cout << "refused\t" << page << '\t' << one_line(image.last_error()) << '\n';
      continue;
    }
    if (!write_rgba(image, prefix + "." + std::to_string(page) + ".rgba")) {
      std::cerr << "decode_with_kit: cannot write " << prefix << '\n';
      return 2;
    }
    std::cout << "page\t" << page << '\t' << image.width() << '\t' << image.height() << '\t'
              << (image.has_alpha() ? 1 : 0) << '\t' << (image.damaged() ? 1 : 0) << '\t'
              << one_line(image.last_error()) << '\n';
  }
  return 0;
}
