// Scratch folders, commands and the known pictures of the imaging kit's tests.
#include "fixture_files.h"

#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

namespace imaging::testing {
namespace {

// The palette behind sixteen_colour_picture: sixteen entries, no two alike.
constexpr std::array<Rgb, 16> kSixteenColours = {{
    {0, 0, 0},     {255, 255, 255}, {255, 0, 0},   {0, 255, 0},     {0, 0, 255},   {255, 255, 0},
    {0, 255, 255}, {255, 0, 255},   {128, 0, 0},   {0, 128, 0},     {0, 0, 128},   {128, 128, 0},
    {0, 128, 128}, {128, 0, 128},   {192, 192, 192}, {128, 128, 128},
}};

// Writes a plain netpbm file with a comment line, the sides, the maxval 255 when asked, and one
// text line per row. Samples are separated by spaces. sample may return anything a stream prints,
// such as an int or a string of three numbers.
template <typename Sample>
std::string netpbm_text(const char* magic, bool with_maxval, Sample sample) {
  std::ostringstream text;
  text << magic << "\n# written by the imaging kit's tests\n"
       << kPictureWidth << " " << kPictureHeight << "\n";
  if (with_maxval) text << "255\n";
  for (int y = 0; y < kPictureHeight; ++y) {
    for (int x = 0; x < kPictureWidth; ++x) text << sample(x, y) << (x + 1 < kPictureWidth ? " " : "\n");
  }
  return text.str();
}

std::string rgb_text(Rgb c) {
  return std::to_string(c.red) + " " + std::to_string(c.green) + " " + std::to_string(c.blue);
}

}  // namespace

ScratchFolder::ScratchFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "orvane-imaging-XXXXXX").string();
  // mkdtemp replaces the six X's in place, which needs the string's writable buffer. Failing to
  // make the folder ends the test run at once.
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  root_ = pattern;
}

ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  // Gives the owner full rights on the root again, so that a test which took them away still lets
  // remove_all empty it. Errors are caught in ignored so the destructor never throws.
  std::filesystem::permissions(root_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(root_, ignored);
}

std::vector<std::string> ScratchFolder::file_names() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(root_)) {
    names.push_back(entry.path().filename().string());
  }
  // directory_iterator gives no set order, so names are sorted before they are compared.
  std::sort(names.begin(), names.end());
  return names;
}

int run_in(const ScratchFolder& folder, const std::string& command) {
  const std::string log = folder.path(".command.log");
  // The command runs in a subshell after cd into the folder, with stdout and stderr both going to
  // a log inside it.
  const std::string line = "cd '" + folder.root() + "' && (" + command + ") > '" + log + "' 2>&1";
  const int status = std::system(line.c_str());
  // A command that did not exit normally, such as one killed by a signal, reports 128.
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
  std::ifstream output(log);
  const std::string text((std::istreambuf_iterator<char>(output)), std::istreambuf_iterator<char>());
  // The log is removed so it never shows up in file_names.
  std::filesystem::remove(log);
  if (code != 0) std::cerr << "command failed (" << code << "): " << command << "\n" << text;
  return code;
}

std::vector<uint8_t> read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A missing file reads as an empty vector.
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void write_text(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

Rgb colour_picture(int x, int y) {
  // The channels wrap at 256 through the casts. For example, (12, 6) gives 228, 222 and (792 &
  // 255) = 24.
  return Rgb{static_cast<uint8_t>(x * 19), static_cast<uint8_t>(y * 37),
             static_cast<uint8_t>((x * y * 11) & 255)};
}

// Steps one entry to the right and two down; (12, 6) gives 24 % 16 = 8.
Rgb sixteen_colour_picture(int x, int y) { return kSixteenColours[(x + 2 * y) % 16]; }

// Two of every five values of x * 3 + y are black.
bool bilevel_picture(int x, int y) { return (x * 3 + y) % 5 < 2; }

// (12, 6) gives 240 + 54 = 294, and 294 & 255 = 38.
uint8_t grey_picture(int x, int y) { return static_cast<uint8_t>((x * 20 + y * 9) & 255); }

std::string colour_picture_ppm() {
  return netpbm_text("P3", true, [](int x, int y) { return rgb_text(colour_picture(x, y)); });
}

std::string sixteen_colour_picture_ppm() {
  return netpbm_text("P3", true, [](int x, int y) { return rgb_text(sixteen_colour_picture(x, y)); });
}

std::string bilevel_picture_pbm() {
  return netpbm_text("P1", false, [](int x, int y) { return bilevel_picture(x, y) ? 1 : 0; });
}

std::string grey_picture_pgm() {
  return netpbm_text("P2", true, [](int x, int y) { return static_cast<int>(grey_picture(x, y)); });
}

Image bilevel_image(int width, int height) {
  Image image;
  image.create(width, height, 1);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Entry 0 is black: set the bit for white.
      if (!bilevel_picture(x % kPictureWidth, y % kPictureHeight)) {
        // Pixels are packed first pixel in the top bit. For example, x = 10 sets bit 0x80 >> 2 =
        // 0x20 of byte 1.
        image.row(y)[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
      }
    }
  }
  return image;
}

void write_known_pictures(const ScratchFolder& folder) {
  write_text(folder.path("colour.ppm"), colour_picture_ppm());
  write_text(folder.path("sixteen.ppm"), sixteen_colour_picture_ppm());
  write_text(folder.path("grey.pgm"), grey_picture_pgm());
  write_text(folder.path("bilevel.pbm"), bilevel_picture_pbm());
}

}  // namespace imaging::testing
