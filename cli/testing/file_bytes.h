// Whole files as bytes, for the tool's tests: what a run wrote, and inputs made by a test.
#ifndef ORVANE_CLI_TESTING_FILE_BYTES_H
#define ORVANE_CLI_TESTING_FILE_BYTES_H

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace clitest {

// The file's bytes; empty when it cannot be read.
inline std::vector<uint8_t> file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_bytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace clitest

#endif  // ORVANE_CLI_TESTING_FILE_BYTES_H
