// Test fixtures of the imaging kit: a scratch folder, files written by other programs
// (ImageMagick's convert, netpbm, libtiff's tools) and the small known pictures they start
// from.
#ifndef ORVANE_IMAGING_TESTING_FIXTURE_FILES_H
#define ORVANE_IMAGING_TESTING_FIXTURE_FILES_H

#include <cstdint>
#include <string>
#include <vector>

#include "image.h"

namespace imaging::testing {

// A fresh folder under the system's temporary folder, removed with its contents.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::string& root() const { return root_; }
  std::string path(const std::string& name) const { return root_ + "/" + name; }
  // Names of the files in the folder, sorted.
  std::vector<std::string> file_names() const;

 private:
  std::string root_;
};

// Runs a shell command in the folder; returns its exit status. Output goes to the test log
// only when the command fails.
int run_in(const ScratchFolder& folder, const std::string& command);

std::vector<uint8_t> read_bytes(const std::string& path);
void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes);
void write_text(const std::string& path, const std::string& text);

// The known pictures, 13 x 7 pixels (an odd width, so that rows need padding).
constexpr int kPictureWidth = 13;
constexpr int kPictureHeight = 7;
// Every pixel a different mix of red, green and blue.
Rgb colour_picture(int x, int y);
// Sixteen distinct colours.
Rgb sixteen_colour_picture(int x, int y);
// Black and white, true where black.
bool bilevel_picture(int x, int y);
// Grey levels 0..255.
uint8_t grey_picture(int x, int y);

// The pictures as plain netpbm text (P3, P3, P1, P2), which every tool reads.
std::string colour_picture_ppm();
std::string sixteen_colour_picture_ppm();
std::string bilevel_picture_pbm();
std::string grey_picture_pgm();

// Writes the four pictures into the folder as colour.ppm, sixteen.ppm, grey.pgm and
// bilevel.pbm, the sources from which tests have other programs make their fixtures.
void write_known_pictures(const ScratchFolder& folder);

// A page made in memory: bilevel_picture repeated to width x height, 1 bpp, entry 0 black.
Image bilevel_image(int width, int height);

}  // namespace imaging::testing

#endif  // ORVANE_IMAGING_TESTING_FIXTURE_FILES_H
