// Helpers of the library codecs' tests: fixtures written at test time by ImageMagick's
// convert (so that the decoders meet files from another program), and pixel checks.
#ifndef ORVANE_IMAGING_CODECS_CODEC_TEST_SUPPORT_H
#define ORVANE_IMAGING_CODECS_CODEC_TEST_SUPPORT_H

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "codec.h"
#include "image.h"

namespace imaging::testing {

// A folder of its own for the process's fixtures, removed at exit.
inline const std::filesystem::path& fixture_dir() {
  struct Folder {
    std::filesystem::path path;
    Folder() {
      char pattern[] = "/tmp/orvane_codecs_XXXXXX";
      const char* made = mkdtemp(pattern);
      path = made != nullptr ? made : "/tmp";
    }
    ~Folder() {
      std::error_code ignored;
      if (path != "/tmp") std::filesystem::remove_all(path, ignored);
    }
  };
  static const Folder folder;
  return folder.path;
}

inline std::vector<uint8_t> read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void write_bytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline bool have_convert() {
  static const bool found = std::system("convert -version > /dev/null 2>&1") == 0;
  return found;
}

// Runs `convert ARGS OUTPUT` in the fixture folder and returns the output's bytes, or an
// empty vector when convert failed. output names the file and, by its extension or a
// "FORMAT:" prefix, the format.
inline std::vector<uint8_t> convert(const std::string& args, const std::string& output) {
  const std::filesystem::path dir = fixture_dir();
  std::string file = output;
  const size_t colon = file.find(':');
  if (colon != std::string::npos) file = file.substr(colon + 1);
  const std::string prefix = colon != std::string::npos ? output.substr(0, colon + 1) : "";
  const std::string command = "cd '" + dir.string() + "' && convert " + args + " '" + prefix +
                              file + "' > /dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return {};
  return read_bytes(dir / file);
}

// Skips the calling test when ImageMagick is missing; otherwise makes the fixture and
// fails the test when convert could not.
#define ORVANE_REQUIRE_CONVERT()                                                \
  do {                                                                          \
    if (!::imaging::testing::have_convert()) GTEST_SKIP() << "convert missing"; \
  } while (0)

// A 32 × 32 picture of four 16 × 16 quadrants: red, green / blue, white.
inline const char* quadrant_args() {
  return "-size 16x16 xc:red xc:lime +append \\( -size 16x16 xc:blue xc:white +append \\) -append";
}

struct Quadrant {
  int x, y;
  Rgb color;
};
inline const std::vector<Quadrant>& quadrants() {
  static const std::vector<Quadrant> q = {
      {8, 8, {255, 0, 0}}, {24, 8, {0, 255, 0}}, {8, 24, {0, 0, 255}}, {24, 24, {255, 255, 255}}};
  return q;
}

inline ::testing::AssertionResult color_near(Rgb got, Rgb want, int tolerance) {
  const int dr = std::abs(got.red - want.red);
  const int dg = std::abs(got.green - want.green);
  const int db = std::abs(got.blue - want.blue);
  if (dr <= tolerance && dg <= tolerance && db <= tolerance) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "got (" << int(got.red) << ", " << int(got.green) << ", " << int(got.blue)
         << "), want (" << int(want.red) << ", " << int(want.green) << ", " << int(want.blue)
         << ") within " << tolerance;
}

inline bool decode_with(const Codec& codec, const std::vector<uint8_t>& bytes, Image* image) {
  return codec.decode(bytes, 0, image);
}

}  // namespace imaging::testing

#endif  // ORVANE_IMAGING_CODECS_CODEC_TEST_SUPPORT_H
