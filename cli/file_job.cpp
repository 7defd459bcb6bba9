#include "file_job.h"

#include <sys/stat.h>

#include <atomic>
#include <cctype>
#include <filesystem>
#include <memory>

#include "file_io.h"
#include "image.h"
#include "image_io.h"
#include "input_format.h"
#include "jpeg_turn.h"
#include "output_check.h"
#include "output_target.h"
#include "png_chunks.h"
#include "pdf_job.h"

namespace cli {
namespace {

constexpr int kReencodeJpegQuality = 95;

const char* status_text(int32_t status) {
  switch (status) {
    case 1: return "out of memory";
    case 2: return "page not accepted";
    case 3: return "empty page";
    default: return "analysis failed";
  }
}

FileReport fail(FileReport report, std::string error) {
  report.ok = false;
  report.error = std::move(error);
  report.written = false;
  return report;
}

std::atomic<OutputFault> output_fault{nullptr};

// The bytes of an output and what they must read back as.
struct EncodedOutput {
  std::vector<uint8_t> bytes;
  ExpectedOutput expected;
};

// Encodes the decided pages, turning those marked kTurned; a JPEG is turned by moving its
// coded blocks where it can be. The images that are encoded are turned in place first;
// out->expected says what the output must hold.
bool encode_turned(int format, const std::vector<uint8_t>& input,
                   std::vector<std::unique_ptr<imaging::Image>>& images,
                   const std::vector<PageReport>& pages, bool tag_only, EncodedOutput* out,
                   std::string* note, std::string* error) {
  out->expected.format = format;
  out->expected.pages.clear();
  for (const auto& image : images) out->expected.pages.push_back(image.get());
  imaging::WriteOptions options;
  options.format = format;

  if (tag_only && format != imaging::kFormatJpeg) {
    *error = "--orientation-tag: only a JPEG is turned by its tag; the file is left as it is";
    return false;
  }
  if (format == imaging::kFormatJpeg && images.size() == 1) {
    return fix_turned_jpeg(input, images[0].get(), pages[0].decision.rotation, tag_only,
                           kReencodeJpegQuality, &out->bytes, &out->expected, note, error);
  }

  for (size_t i = 0; i < images.size(); ++i) {
    if (pages[i].action == PageAction::kTurned && !images[i]->turn_clockwise(pages[i].decision.rotation)) {
      *error = images[i]->last_error();
      return false;
    }
  }
  out->expected.match = PixelMatch::kExact;
  if (format == imaging::kFormatTiff) {
    return imaging::encode_tiff_file(out->expected.pages, options, &out->bytes, error);
  }
  if (format == imaging::kFormatPng) {
    // The writer stores the pixels; the rest of the file (text, colour, time, EXIF) is
    // carried over from the input chunk by chunk.
    std::vector<uint8_t> pixels_only;
    std::vector<imaging::PngChunk> source_chunks;
    if (!imaging::encode_image(*images[0], options, &pixels_only, error) ||
        !imaging::carry_png_metadata(input, pixels_only, &out->bytes, error) ||
        !imaging::read_png_chunks(input, &source_chunks, error)) {
      return false;
    }
    out->expected.png_source_chunks = std::move(source_chunks);
    return true;
  }
  return imaging::encode_image(*images[0], options, &out->bytes, error);
}

// Replaces the target only with bytes that read back as the pages meant: with --in-place
// the target is the only copy of them, and is replaced only while it is still the file read
// (read_as; null for an output that is not the input).
bool write_checked(const std::string& target, EncodedOutput* out,
                   const imaging::FileIdentity* read_as, std::string* error) {
  if (const OutputFault fault = output_fault.load()) fault(&out->bytes);
  std::string difference;
  if (!output_reads_back(out->bytes, out->expected, &difference)) {
    *error = "the written file did not read back as written: " + difference;
    return false;
  }
  return read_as != nullptr ? write_file_if_unchanged(target, out->bytes, *read_as, error)
                            : write_file_atomically(target, out->bytes, error);
}

}  // namespace

void set_output_fault_for_testing(OutputFault fault) { output_fault.store(fault); }

bool should_turn(const PageDecision& decision, double min_confidence) {
  return decision.status == 0 && decision.verdict != Verdict::kNone && decision.rotation != 0 &&
         decision.confidence >= min_confidence;
}

FileReport process_file(const FileTask& task, const Options& options,
                        const DecisionMethod& method) {
  FileReport report;
  report.input = task.input;
  const bool fixing = options.command == Command::kFix;
  if (fixing && !options.dry_run) report.output = task.output;

  std::string error;
  std::vector<uint8_t> bytes;
  imaging::FileIdentity read_as;
  // The file is read once: every page is decoded from these bytes, and fix copies them or
  // turns a JPEG losslessly from them, so the verdicts always belong to the bytes written
  // even if the file changes meanwhile, and a file of many pages is not read once a page.
  if (!read_file_bytes(task.input, imaging::decode_limits().max_bytes, &bytes, &error,
                       &read_as)) {
    return fail(std::move(report), error);
  }
  if (looks_like_pdf(bytes)) {
    return process_pdf_file(task, options, method, bytes, read_as, std::move(report));
  }

  const int format = input_format(task.input, bytes, &error);
  if (format == imaging::kFormatUnknown) return fail(std::move(report), error);
  // A name chosen with -o must not promise another type; -d and --in-place keep the name.
  if (!options.output_file.empty() && !extension_allows_format(task.output, format)) {
    return fail(std::move(report), "the output " + task.output +
                                       " would have another file type: fix keeps the input's");
  }
  const int page_count = imaging::count_pages_in_memory(bytes, format, &error);
  if (page_count <= 0) {
    return fail(std::move(report), error.empty() ? "no page in the file" : error);
  }
  // Damage that fix refuses and detect notes: with --in-place the file written would be
  // the only copy, without what could not be read. detect reports the pages it read.
  const auto note_damage = [&report](const std::string& what) {
    report.warning += report.warning.empty() ? what : "; " + what;
  };
  if (!error.empty()) {
    if (fixing) return fail(std::move(report), error);
    note_damage(error);
  }

  Fallback fallback = Fallback::kNone;
  find_fallback(options.fallback, &fallback);
  Angles angles = Angles::kAll;
  find_angles(options.angles, &angles);

  // fix keeps every page until the file is written; detect and --dry-run need one at a time.
  std::vector<std::unique_ptr<imaging::Image>> images;
  bool any_turned = false;
  for (int p = 0; p < page_count; ++p) {
    const std::string where = page_count > 1 ? "page " + std::to_string(p + 1) + ": " : "";
    auto image = std::make_unique<imaging::Image>();
    if (!image->load_from_memory(bytes, format, p)) {
      if (fixing || page_count == 1) return fail(std::move(report), where + image->last_error());
      note_damage(where + image->last_error());
      continue;
    }
    if (image->damaged()) {
      if (fixing) return fail(std::move(report), where + image->last_error());
      note_damage(where + image->last_error());
    }
    if (const std::string why = unhandled_exif_orientation(*image); !why.empty()) {
      return fail(std::move(report), why);
    }
    PageReport page;
    page.page = p + 1;
    page.decision = decide_image(method, *image, fallback, angles);
    if (page.decision.status != 0) {
      return fail(std::move(report), "page " + std::to_string(p + 1) + ": " +
                                         status_text(page.decision.status) + " (status " +
                                         std::to_string(page.decision.status) + ")");
    }
    if (!page.decision.error.empty()) {
      return fail(std::move(report), "page " + std::to_string(p + 1) + ": " + page.decision.error);
    }
    if (fixing) {
      page.action = should_turn(page.decision, options.min_confidence) ? PageAction::kTurned
                                                                        : PageAction::kKept;
      any_turned = any_turned || page.action == PageAction::kTurned;
      if (!options.dry_run) images.push_back(std::move(image));
    }
    report.pages.push_back(page);
  }
  if (report.pages.empty()) {
    std::string reason = report.warning;
    return fail(std::move(report), std::move(reason));
  }

  if (!fixing || options.dry_run) {
    report.ok = true;
    return report;
  }

  if (!make_parent_folder(task.output, &error)) return fail(std::move(report), error);
  if (!any_turned) {
    // Nothing to turn: the output is the input, byte for byte.
    if (!options.in_place) {
      if (!write_file_atomically(task.output, bytes, &error)) {
        return fail(std::move(report), error);
      }
      report.written = true;
      report.copied = true;
    }
    report.ok = true;
    return report;
  }

  EncodedOutput output;
  if (!encode_turned(format, bytes, images, report.pages, options.orientation_tag, &output,
                     &report.note, &error) ||
      !write_checked(task.output, &output, options.in_place ? &read_as : nullptr, &error)) {
    return fail(std::move(report), error.empty() ? "cannot write the output" : error);
  }
  report.written = true;
  report.ok = true;
  return report;
}

}  // namespace cli
