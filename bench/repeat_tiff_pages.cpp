// Writes a TIFF of N pages made of the pages of another, repeated in order, for the
// benchmarks of many-page files. libtiff links each new page to the last by walking the
// chain from the first, so a file of many pages costs it quadratic time to write; the
// kit's structure writer writes the copies in one pass.
//   repeat_tiff_pages IN.tif N OUT.tif
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "codecs/tiff_structure.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: repeat_tiff_pages IN.tif N OUT.tif\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  imaging::TiffStructure source;
  std::string error;
  if (!imaging::read_tiff_structure(file, &source, &error)) {
    std::fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
    return 1;
  }
  const long count = std::strtol(argv[2], nullptr, 10);
  imaging::TiffStructure repeated = source;
  repeated.pages.clear();
  for (long i = 0; i < count; ++i) repeated.pages.push_back(source.pages[static_cast<size_t>(i) % source.pages.size()]);
  std::vector<uint8_t> out;
  if (!imaging::write_tiff_structure(repeated, &out, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  std::ofstream(argv[3], std::ios::binary).write(reinterpret_cast<const char*>(out.data()),
                                                 static_cast<std::streamsize>(out.size()));
  return 0;
}
