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
#include "memory_budget.h"
#include "output_check.h"
#include "output_target.h"
#include "png_chunks.h"
#include "png_turn.h"
#include "bmp_turn.h"
#include "pnm_turn.h"
#include "pdf_job.h"
#include "tiff_rewrite.h"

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
  report.error = with_budget_hint(error);
  report.written = false;
  return report;
}

std::atomic<OutputFault> output_fault{nullptr};

// The bytes of an output and what they must read back as.
struct EncodedOutput {
  std::vector<uint8_t> bytes;
  ExpectedOutput expected;
};

// Encodes the one decided page of a file that is not a TIFF, turned clockwise by rotation
// degrees; a JPEG is turned by moving its coded blocks where it can be. The image is turned
// in place first; out->expected says what the output must hold.
bool encode_turned_page(int format, const std::vector<uint8_t>& input, imaging::Image* image,
                        int rotation, bool tag_only, EncodedOutput* out, std::string* note,
                        std::string* error) {
  out->expected.format = format;
  out->expected.pages = {image};
  imaging::WriteOptions options;
  options.format = format;

  if (tag_only && format != imaging::kFormatJpeg) {
    *error = "--orientation-tag: only JPEG and TIFF files are turned by their tag; the file is "
             "left as it is";
    return false;
  }
  if (format == imaging::kFormatJpeg) {
    return fix_turned_jpeg(input, image, rotation, tag_only, kReencodeJpegQuality, &out->bytes,
                           &out->expected, note, error);
  }

  if (!image->turn_clockwise(rotation)) {
    *error = image->last_error();
    return false;
  }
  out->expected.match = PixelMatch::kExact;
  if (format == imaging::kFormatPng) {
    // The samples are turned as stored, whatever their depth; the rest of the file (text,
    // colour, time, EXIF) is carried over from the input chunk by chunk.
    // A quarter turn makes the width the height: so with the resolution of pHYs.
    std::vector<uint8_t> pixels_only;
    std::vector<imaging::PngChunk> source_chunks;
    std::vector<uint8_t> swapped;  // the input with its pHYs swapped, for a quarter turn only
    if (rotation == 90 || rotation == 270) {
      swapped = input;
      if (!imaging::swap_png_resolution(&swapped, error)) return false;
    }
    const std::vector<uint8_t>& source = swapped.empty() ? input : swapped;
    if (!imaging::turn_png_samples(input, rotation, &pixels_only, error) ||
        !imaging::carry_png_metadata(source, pixels_only, &out->bytes, error) ||
        !imaging::read_png_chunks(source, &source_chunks, error)) {
      return false;
    }
    out->expected.png_source_chunks = std::move(source_chunks);
    return true;
  }
  // An uncompressed BMP and a raw PNM turned by half a turn are turned where they lie,
  // keeping their headers (any BMP version, bit fields, PNM comments) and their depth;
  // others, and quarter turns, which change the header's size, are written anew.
  std::string why_not;
  if (rotation == 180 &&
      ((format == imaging::kFormatBmp && imaging::turn_bmp_half(input, &out->bytes, &why_not)) ||
       (format == imaging::kFormatPnm && imaging::turn_pnm_half(input, &out->bytes, &why_not)))) {
    return true;
  }
  return imaging::encode_image(*image, options, &out->bytes, error);
}

// The clockwise turn in degrees that fix gives each page (0 for a page kept).
std::vector<int> page_rotations(const std::vector<PageReport>& pages) {
  std::vector<int> rotations;
  for (const PageReport& page : pages) {
    rotations.push_back(page.action == PageAction::kTurned ? page.decision.rotation : 0);
  }
  return rotations;
}

// Replaces the target only with bytes that read back as the pages meant: with --in-place
// the target is the only copy of them, and is replaced only while it is still the file read
// (read_as; null for an output that is not the input).
template <typename ReadsBack>
bool write_checked(const std::string& target, std::vector<uint8_t>* bytes, ReadsBack reads_back,
                   const imaging::FileIdentity* read_as, std::string* error) {
  if (const OutputFault fault = output_fault.load()) fault(bytes);
  std::string difference;
  if (!reads_back(*bytes, &difference)) {
    *error = "the written file did not read back as written: " + difference;
    return false;
  }
  return read_as != nullptr ? write_file_if_unchanged(target, *bytes, *read_as, error)
                            : write_file_atomically(target, *bytes, error);
}

// A TIFF is written again page by page: pages kept are copied as stored, pages turned are
// turned by their stored samples; no page is held decoded beyond its own turn and check.
bool fix_tiff(const FileTask& task, const Options& options, const std::vector<uint8_t>& input,
              const std::vector<int>& rotations, const imaging::FileIdentity* read_as,
              std::string* note, std::string* error) {
  imaging::TiffRewriteOptions rewrite;
  rewrite.orientation_tag_only = options.orientation_tag;
  rewrite.jpeg_quality = kReencodeJpegQuality;
  std::vector<uint8_t> bytes;
  if (!imaging::rewrite_tiff(input, rotations, rewrite, &bytes, note, error)) return false;
  const auto reads_back = [&](const std::vector<uint8_t>& written, std::string* difference) {
    return tiff_output_reads_back(input, written, rotations, options.orientation_tag, difference);
  };
  return write_checked(task.output, &bytes, reads_back, read_as, error);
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

  // One page at a time: decoded, decided and let go. A TIFF is written again from its
  // bytes; the one page of any other file is kept for writing.
  imaging::PageReader reader(bytes, format);
  std::unique_ptr<imaging::Image> single_page;
  bool any_turned = false;
  for (int p = 0; p < page_count; ++p) {
    const std::string where = page_count > 1 ? "page " + std::to_string(p + 1) + ": " : "";
    auto image = std::make_unique<imaging::Image>();
    if (!reader.read(p, image.get())) {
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
      if (!options.dry_run && format != imaging::kFormatTiff) single_page = std::move(image);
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

  const imaging::FileIdentity* unchanged = options.in_place ? &read_as : nullptr;
  bool written = false;
  if (format == imaging::kFormatTiff) {
    written = fix_tiff(task, options, bytes, page_rotations(report.pages), unchanged,
                       &report.note, &error);
  } else {
    EncodedOutput output;
    const auto reads_back = [&output](const std::vector<uint8_t>& encoded, std::string* why) {
      return output_reads_back(encoded, output.expected, why);
    };
    written = single_page != nullptr &&
              encode_turned_page(format, bytes, single_page.get(),
                                 report.pages.front().decision.rotation, options.orientation_tag,
                                 &output, &report.note, &error) &&
              write_checked(task.output, &output.bytes, reads_back, unchanged, &error);
  }
  if (!written) return fail(std::move(report), error.empty() ? "cannot write the output" : error);
  report.written = true;
  report.ok = true;
  return report;
}

}  // namespace cli
