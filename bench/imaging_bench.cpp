// Times the imaging kit on an A4 page at 300 dpi (a page of real text rendered with a real
// font): writing it as a CCITT G4 TIFF and reading it back, through files (as the viewer
// and the command-line tool do) and through the codec on bytes in memory (no file system).
// For comparison the same page is also timed as PNG and BMP, and as an 8-bit grey JPEG.
//
//   imaging_bench [REPEATS]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "codec.h"
#include "image.h"
#include "image_io.h"
#include "text_page.h"

namespace {

using Clock = std::chrono::steady_clock;

// Median and minimum of REPEATS runs, in milliseconds.
struct Timing {
  double median = 0;
  double best = 0;
};

Timing time_runs(int repeats, const std::function<bool()>& run) {
  std::vector<double> ms;
  for (int i = 0; i < repeats; ++i) {
    const auto start = Clock::now();
    if (!run()) {
      std::fprintf(stderr, "imaging_bench: a run failed\n");
      std::exit(1);
    }
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(ms.begin(), ms.end());
  return Timing{ms[ms.size() / 2], ms.front()};
}

void report(const char* what, const Timing& t, size_t bytes) {
  std::printf("  %-34s median %8.2f ms   best %8.2f ms", what, t.median, t.best);
  if (bytes > 0) std::printf("   %9zu bytes", bytes);
  std::printf("\n");
}

// The rendered page as a 1-bpp image of the kit: palette entry 0 black, ink as 0 bits.
imaging::Image page_image(const textpage::BilevelPage& page) {
  imaging::Image image;
  if (!image.create(page.width, page.height, 1)) return image;
  const size_t row_bytes = static_cast<size_t>((page.width + 7) / 8);
  for (int y = 0; y < page.height; ++y) {
    const uint8_t* source = page.bits.data() + static_cast<size_t>(y) * page.stride;
    uint8_t* target = image.row(y);
    for (size_t i = 0; i < row_bytes; ++i) target[i] = static_cast<uint8_t>(~source[i]);
  }
  image.set_resolution(300, 300);
  return image;
}

void time_format(const char* name, const imaging::Image& image, const std::string& path,
                 int format, const imaging::Codec& codec, int repeats) {
  std::string error;
  imaging::WriteOptions options;
  std::printf("%s\n", name);
  const Timing write = time_runs(repeats, [&] {
    return imaging::write_image_file(image, path, options, &error);
  });
  const size_t file_bytes = std::filesystem::file_size(path);
  report("write file (encode, temp, rename)", write, file_bytes);
  const Timing read = time_runs(repeats, [&] {
    imaging::Image back;
    return back.load(path, format);
  });
  report("read file (decode)", read, 0);

  std::vector<uint8_t> bytes;
  if (codec.encode != nullptr) {
    const Timing encode = time_runs(repeats, [&] { return codec.encode(image, options, &bytes, &error); });
    report("encode in memory", encode, bytes.size());
  }
  if (bytes.empty()) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    bytes.resize(file_bytes);
    if (f != nullptr) {
      bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
      std::fclose(f);
    }
  }
  const Timing decode = time_runs(repeats, [&] {
    imaging::Image back;
    return codec.decode(bytes, 0, &back);
  });
  report("decode in memory", decode, 0);
}

}  // namespace

int main(int argc, char** argv) {
  const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  textpage::TextPageSpec spec;  // A4, 300 dpi, 11 pt serif text filling the page
  const textpage::BilevelPage page = textpage::render_text_page(spec);
  if (page.width == 0) {
    std::fprintf(stderr, "imaging_bench: no DejaVu font installed\n");
    return 1;
  }
  const imaging::Image image = page_image(page);
  if (!image.is_valid()) {
    std::fprintf(stderr, "imaging_bench: %s\n", image.last_error().c_str());
    return 1;
  }
  char folder_pattern[] = "/tmp/imaging_bench_XXXXXX";
  const char* folder = mkdtemp(folder_pattern);
  if (folder == nullptr) return 1;
  const std::string dir = folder;
  std::printf("A4 page at 300 dpi: %d x %d pixels, %.1f%% ink, %d repeats\n\n", page.width,
              page.height, 100.0 * page.ink_count() / (double(page.width) * page.height), repeats);

  time_format("TIFF, 1 bpp, CCITT G4", image, dir + "/page.tif", imaging::kFormatTiff,
              imaging::tiff_codec(), repeats);
  time_format("PNG, 1 bpp", image, dir + "/page.png", imaging::kFormatPng, imaging::png_codec(),
              repeats);
  time_format("BMP, 1 bpp", image, dir + "/page.bmp", imaging::kFormatBmp, imaging::bmp_codec(),
              repeats);

  imaging::Image grey;
  grey.create(image.width(), image.height(), 8);
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      grey.row(y)[x] = (image.row(y)[x / 8] >> (7 - x % 8)) & 1 ? 255 : 0;
    }
  }
  grey.set_resolution(300, 300);
  time_format("JPEG, 8 bpp grey, quality 95", grey, dir + "/page.jpg", imaging::kFormatJpeg,
              imaging::jpeg_codec(), repeats);

  std::filesystem::remove_all(dir);
  return 0;
}
