/*
 * Rasterizes one page of a PDF held in memory with Poppler's C++ interface into an 8-bit grey
 * imaging::Image. Each call destroys the image and takes one process-wide mutex, then silences
 * Poppler's error output and loads the document from the bytes. It checks the page index and size,
 * renders with antialiasing, and copies the rows out, reporting each failure through error.
 */
#include "pdf_render.h"

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-image.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>

#include "image_io.h"

namespace cli {
namespace {

constexpr double kPointsPerInch = 72.0;

// Poppler reports damage on standard error by default; the tool reports failures itself.
void quiet(const std::string&, void*) {}

std::mutex& poppler_mutex() {
  static std::mutex mutex;  // process-wide: Poppler's global parameters are shared
  return mutex;
}

}  // namespace

bool render_pdf_page(const std::vector<uint8_t>& bytes, int index, int dpi,
                     imaging::Image* image, std::string* error) {
  image->destroy();
  // load_from_raw_data takes the length as an int, so larger buffers are refused before the cast.
  if (bytes.size() > static_cast<size_t>(INT_MAX)) {
    *error = "PDF too large to render";
    return false;
  }
  // Held to the end of the call, since the document, page and renderer are all used under it.
  std::lock_guard<std::mutex> hold(poppler_mutex());
  poppler::set_debug_error_function(quiet, nullptr);
  std::unique_ptr<poppler::document> document(poppler::document::load_from_raw_data(
      reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size())));
  if (!document || document->is_locked()) {
    *error = "Poppler cannot open the PDF";
    return false;
  }
  // Page numbers in messages count from 1.
  if (index < 0 || index >= document->pages()) {
    *error = "no page " + std::to_string(index + 1);
    return false;
  }
  std::unique_ptr<poppler::page> page(document->create_page(index));
  if (!page) {
    *error = "Poppler cannot read page " + std::to_string(index + 1);
    return false;
  }
  const poppler::rectf box = page->page_rect(poppler::crop_box);
  // The larger side for both, since the page may be shown turned by a quarter.
  const double side = std::max(std::fabs(box.width()), std::fabs(box.height())) * dpi / kPointsPerInch;
  // The negated comparison also refuses NaN. A message set by check_image_size is kept; otherwise
  // a general one is given.
  if (!(side < 1e7) || !imaging::check_image_size(static_cast<int64_t>(std::ceil(side)),
                                                   static_cast<int64_t>(std::ceil(side)), 8, error)) {
    if (error->empty()) *error = "page too large to render";
    return false;
  }
  poppler::page_renderer renderer;
  renderer.set_image_format(poppler::image::format_gray8);
  renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
  renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
  const poppler::image rendered = renderer.render_page(page.get(), dpi, dpi);
  if (!rendered.is_valid() || rendered.format() != poppler::image::format_gray8 ||
      rendered.width() <= 0 || rendered.height() <= 0) {
    *error = "Poppler cannot render page " + std::to_string(index + 1);
    return false;
  }
  if (!image->create(rendered.width(), rendered.height(), 8)) {
    *error = image->last_error();
    return false;
  }
  for (int y = 0; y < rendered.height(); ++y) {
    // Rows are copied one at a time because bytes_per_row may be larger than the width.
    std::memcpy(image->row(y), rendered.const_data() + static_cast<size_t>(y) * rendered.bytes_per_row(),
                static_cast<size_t>(rendered.width()));
  }
  image->set_resolution(dpi, dpi);
  return true;
}

}  // namespace cli
