#include "input_format.h"

#include <cctype>
#include <cstring>
#include <filesystem>

#include "file_io.h"
#include "image_io.h"

namespace cli {
namespace {

constexpr char kPdfSignature[] = "%PDF-";

bool is_pdf(const std::string& extension, const std::vector<uint8_t>& bytes) {
  const size_t length = sizeof kPdfSignature - 1;
  return extension == "pdf" ||
         (bytes.size() >= length && std::memcmp(bytes.data(), kPdfSignature, length) == 0);
}

}  // namespace

int input_format(const std::string& path, const std::vector<uint8_t>& bytes, std::string* reason) {
  reason->clear();
  const int by_content = imaging::detect_format_in_memory(bytes);
  if (by_content != imaging::kFormatUnknown) return by_content;
  const std::string extension = lower_extension(path);
  const int by_name = imaging::format_named_only_by_extension(extension);
  if (by_name != imaging::kFormatUnknown && !bytes.empty()) return by_name;
  // Callers hand a PDF (by content) to the PDF reader before asking here; a PDF that reaches
  // this point is one by name only.
  *reason = is_pdf(extension, bytes) ? "not a readable PDF file: no PDF header"
                                     : "not an image file of a known type";
  return imaging::kFormatUnknown;
}

}  // namespace cli
