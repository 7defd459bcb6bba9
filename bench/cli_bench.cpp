// Pages per second of `orvane fix` on a folder of A4 300 dpi CCITT G4 TIFF pages of text,
// half of them upside down, with -j 1 and -j 2 (or the job counts given), and for comparison
// with two processes of -j 1 sharing the folder.
//   cli_bench [--pages N] [--folder DIR] [JOBS...]
// The pages are rendered once into DIR (default: a temporary folder, removed afterwards);
// each run writes its outputs to a fresh folder beside them. Every run is timed from start
// to exit of the tool, the best of three is reported.
#include <sys/resource.h>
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

// Processor time (user + system) of every finished child so far, in seconds.
double children_cpu_seconds() {
  struct rusage usage {};
  getrusage(RUSAGE_CHILDREN, &usage);
  auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Runs the command; returns its wall time in seconds (-1 on failure) and adds the
// processor time it used to *cpu.
double run_seconds(const std::string& command, double* cpu) {
  const double cpu_before = children_cpu_seconds();
  const auto start = std::chrono::steady_clock::now();
  const int status = std::system(command.c_str());
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  *cpu = children_cpu_seconds() - cpu_before;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "cli_bench: failed: %s\n", command.c_str());
    return -1.0;
  }
  return seconds;
}

// The first figure of /proc/loadavg: other work on the machine slows the wall-clock figures.
std::string load_average() {
  std::FILE* file = std::fopen("/proc/loadavg", "r");
  if (file == nullptr) return "unknown";
  char text[32] = {};
  const int read = std::fscanf(file, "%31s", text);
  std::fclose(file);
  return read == 1 ? text : "unknown";
}

// Wall-clock throughput, and the processor time per page, which does not depend on what
// else the machine is doing.
void report(const std::string& label, int pages, double best_seconds, double cpu_seconds) {
  std::printf("  %-20s %7.1f pages per second (%.2f s, best of %d); %.1f ms of processor "
              "time a page\n",
              label.c_str(), pages / best_seconds, best_seconds, kRepeats,
              1000.0 * cpu_seconds / pages);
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

  std::printf("orvane fix on %d A4 300 dpi G4 TIFF pages (half upside down), %u cores, "
              "load average %s\n",
              pages, std::thread::hardware_concurrency(), load_average().c_str());
  for (int j : jobs) {
    double best = 0.0;
    double cpu = 0.0;
    for (int r = 0; r < kRepeats; ++r) {
      const fs::path output = folder / ("out-j" + std::to_string(j) + "-" + std::to_string(r));
      const std::string command = std::string("'") + ORVANE_TOOL + "' fix -q -j " +
                                  std::to_string(j) + " -d '" + output.string() + "' '" +
                                  input.string() + "'/*.tif > /dev/null";
      double run_cpu = 0.0;
      const double seconds = run_seconds(command, &run_cpu);
      fs::remove_all(output);
      if (seconds < 0) return 1;
      if (best == 0.0 || seconds < best) best = seconds;
      cpu += run_cpu;
    }
    report("-j " + std::to_string(j), pages, best, cpu / kRepeats);
  }
  // For comparison: two processes of -j 1 on the two halves of the folder, each with its
  // own run lock, so that their analyses overlap too.
  double best = 0.0;
  double cpu = 0.0;
  for (int r = 0; r < kRepeats; ++r) {
    const fs::path output = folder / ("out-procs-" + std::to_string(r));
    const std::string tool = std::string("'") + ORVANE_TOOL + "' fix -q -j 1 -d '" +
                             output.string() + "' '" + input.string() + "'/page*";
    const std::string command = tool + "[02468].tif > /dev/null & a=$!; " + tool +
                                "[13579].tif > /dev/null & b=$!; wait $a && wait $b";
    double run_cpu = 0.0;
    const double seconds = run_seconds(command, &run_cpu);
    fs::remove_all(output);
    if (seconds < 0) return 1;
    if (best == 0.0 || seconds < best) best = seconds;
    cpu += run_cpu;
  }
  report("2 processes of -j 1", pages, best, cpu / kRepeats);
  if (temporary) fs::remove_all(folder);
  return 0;
}
