// Replays a fuzz target's inputs without libFuzzer: every file named on the command line,
// and every file in every folder named there, is passed to LLVMFuzzerTestOneInput once.
// Built with compilers that have no libFuzzer, so that the seed corpora and the crashes
// found earlier run as ordinary regression tests.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

bool replay_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    return false;
  }
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int replayed = 0;
  int failed = 0;
  for (int i = 1; i < argc; ++i) {
    const std::filesystem::path arg = argv[i];
    std::vector<std::filesystem::path> files;
    if (std::filesystem::is_directory(arg)) {
      for (const auto& entry : std::filesystem::directory_iterator(arg)) {
        if (entry.is_regular_file()) files.push_back(entry.path());
      }
    } else {
      files.push_back(arg);
    }
    for (const auto& file : files) {
      if (replay_file(file)) {
        ++replayed;
      } else {
        ++failed;
      }
    }
  }
  std::printf("replayed %d inputs\n", replayed);
  // An empty corpus is a mistake in the build, not a pass.
  return failed == 0 && replayed > 0 ? 0 : 1;
}
