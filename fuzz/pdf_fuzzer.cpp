// Fuzz target: reading a PDF as `orvane` does before deciding its pages (qpdf's parse, the
// page tree's /Rotate, the content walk, every image decoded from its stream) and writing
// it again with a page turned, read back. Poppler's rendering is left out: it is not this
// project's code.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "image.h"
#include "pdf_document.h"
#include "pdf_image.h"
#include "pdf_page_layout.h"

namespace {

// Enough pages and images to reach every path without spending the run on one input.
constexpr int kMaxPages = 4;
constexpr size_t kMaxImagesAPage = 4;

void use_image(QPDFObjectHandle stream) {
  imaging::Image image;
  std::string error;
  const cli::PdfImageResult result = cli::decode_pdf_image(stream, &image, &error);
  if (result != cli::PdfImageResult::kDecoded) {
    // A refusal must say why and leave nothing behind.
    if (error.empty() || image.is_valid()) std::abort();
    return;
  }
  if (!image.is_valid() || image.width() < 1 || image.height() < 1) std::abort();
  [[maybe_unused]] const imaging::Rgb last = image.pixel_color(image.width() - 1, image.height() - 1);
  imaging::Image shown;
  if (!cli::displayed_image(image, {0, 1, -1, 0}, &shown)) return;
  if (shown.width() != image.height() || shown.height() != image.width()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> bytes(data, data + size);
  cli::PdfDocument document;
  std::string error;
  if (!document.open(bytes, "fuzz input", &error)) {
    if (error.empty()) std::abort();
    return 0;
  }
  [[maybe_unused]] const std::string signature = document.signature_problem();
  std::vector<int> rotations;
  for (int p = 0; p < document.page_count(); ++p) {
    QPDFObjectHandle page = document.page(p);
    const int rotate = cli::effective_rotation(page);
    if (rotate % 90 != 0 || rotate < 0 || rotate >= 360) std::abort();
    rotations.push_back(rotate);
    if (p >= kMaxPages) continue;
    const cli::PageContent content = cli::read_page_content(page);
    cli::ScreenPlacement placement;
    if (cli::is_scanned_page(content)) {
      cli::screen_placement(content.image_matrix, rotate, &placement);
    }
    const std::vector<QPDFObjectHandle> images = cli::page_image_streams(page);
    for (size_t i = 0; i < images.size() && i < kMaxImagesAPage; ++i) use_image(images[i]);
  }
  if (document.page_count() > 0) {
    rotations[0] = (rotations[0] + 180) % 360;
    document.set_rotation(0, rotations[0]);
    std::vector<uint8_t> written;
    if (document.write(&written, &error)) {
      // A file qpdf wrote may still fail the check (a damaged image stream is copied as it
      // is, and read back through repairs); it must never crash it.
      document.reads_back(written, rotations, &error);
    }
  }
  return 0;
}
