// Pages per second of `orvane fix` on a folder of A4 300 dpi CCITT G4 TIFF pages of text,
// half of them upside down, with -j 1 and -j 2 (or the job counts given).
//   cli_bench [--pages N] [--folder DIR] [JOBS...]
// The pages are rendered once into DIR (default: a temporary folder, removed afterwards);
// each run writes its outputs to a fresh folder beside them. Every run is timed from start
// to exit of the tool, the best of three is reported.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "image.h"
#include "image_io.h"
#include "text_page.h"

namespace {

namespace fs = std::filesystem;

constexpr int kVariants = 8;  // distinct pages; the folder repeats them
constexpr int kRepeats = 3;

bool write_page(const textpage::BilevelPage& page, int dpi, const fs::path& path) {
  imaging::Image image;
  if (!image.create(page.width, page.height, 1)) return false;
  image.set_palette({imaging::Rgb{255, 255, 255}, imaging::Rgb{0, 0, 0}});
  image.set_resolution(dpi, dpi);
  const size_t row_bytes = static_cast<size_t>((page.width + 7) / 8);
  for (int y = 0; y < page.height; ++y) {
    std::memcpy(image.row(y), page.bits.data() + static_cast<size_t>(y) * page.stride, row_bytes);
  }
  std::string error;
  imaging::WriteOptions options;
  options.format = imaging::kFormatTiff;
  options.tiff_compression = 4;  // CCITT G4
  if (!imaging::write_image_file(image, path.string(), options, &error)) {
    std::fprintf(stderr, "cli_bench: %s: %s\n", path.c_str(), error.c_str());
    return false;
  }
  return true;
}

double run_seconds(const std::string& command) {
  const auto start = std::chrono::steady_clock::now();
  const int status = std::system(command.c_str());
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "cli_bench: failed: %s\n", command.c_str());
    return -1.0;
  }
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  int pages = 200;
  fs::path folder;
  std::vector<int> jobs;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--pages") == 0 && i + 1 < argc) {
      pages = std::max(1, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--folder") == 0 && i + 1 < argc) {
      folder = argv[++i];
    } else {
      jobs.push_back(std::max(1, std::atoi(argv[i])));
    }
  }
  if (jobs.empty()) jobs = {1, 2};
  const bool temporary = folder.empty();
  if (temporary) {
    char pattern[] = "/tmp/orvane-cli-bench-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) return 1;
    folder = pattern;
  }
  const fs::path input = folder / "pages";
  fs::create_directories(input);

  std::vector<fs::path> variants;
  for (int v = 0; v < kVariants; ++v) {
    textpage::TextPageSpec spec;  // A4 at 300 dpi
    spec.point_size = 10.0 + 0.5 * (v % 4);
    spec.margin = 240 + 20 * (v % 3);
    textpage::BilevelPage page = textpage::render_text_page(spec);
    if (page.width == 0) {
      std::fputs("cli_bench: no DejaVu font installed\n", stderr);
      return 1;
    }
    if (v % 2 == 1) page = textpage::turn_half(page);
    variants.push_back(folder / ("variant" + std::to_string(v) + ".tif"));
    if (!write_page(page, spec.dpi, variants.back())) return 1;
  }
  for (int p = 0; p < pages; ++p) {
    char name[32];
    std::snprintf(name, sizeof name, "page%05d.tif", p);
    fs::copy_file(variants[p % kVariants], input / name, fs::copy_options::overwrite_existing);
  }

  std::printf("orvane fix on %d A4 300 dpi G4 TIFF pages (half upside down), %u cores\n", pages,
              std::thread::hardware_concurrency());
  for (int j : jobs) {
    double best = 0.0;
    for (int r = 0; r < kRepeats; ++r) {
      const fs::path output = folder / ("out-j" + std::to_string(j) + "-" + std::to_string(r));
      const std::string command = std::string("'") + ORVANE_TOOL + "' fix -q -j " +
                                  std::to_string(j) + " -d '" + output.string() + "' '" +
                                  input.string() + "'/*.tif > /dev/null";
      const double seconds = run_seconds(command);
      fs::remove_all(output);
      if (seconds < 0) return 1;
      if (best == 0.0 || seconds < best) best = seconds;
    }
    std::printf("  -j %d: %7.1f pages per second (%.2f s, best of %d)\n", j, pages / best, best,
                kRepeats);
  }
  if (temporary) fs::remove_all(folder);
  return 0;
}
