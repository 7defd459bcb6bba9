/*
 * Reads a text file whole and pulls named values out of it: an integer written as "name = N", or
 * the numbers between the braces after "name[". A name that is not found gives 0 or an empty
 * vector.
 */
#include "generated_table.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace eval {

std::string read_text_file(const std::string& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

int generated_number(const std::string& text, const std::string& name) {
  const size_t at = text.find(name + " = ");
  // The 3 skips " = ". atoi also gives 0 when no digits follow, so a missing name and a zero look
  // the same.
  return at == std::string::npos ? 0 : std::atoi(text.c_str() + at + name.size() + 3);
}

std::vector<double> generated_array(const std::string& text, const std::string& name) {
  std::vector<double> values;
  size_t at = text.find(name + "[");
  if (at == std::string::npos || (at = text.find('{', at)) == std::string::npos) return values;
  const size_t end = text.find('}', at);
  for (const char* p = text.c_str() + at + 1; p < text.c_str() + end;) {
    char* next = nullptr;
    const double v = std::strtod(p, &next);
    // Anything strtod cannot read, such as a comma, is stepped over one character at a time, so
    // "{1.5, 2}" yields 1.5 and 2.
    if (next == p) {
      ++p;
      continue;
    }
    values.push_back(v);
    p = next;
  }
  return values;
}

}  // namespace eval
