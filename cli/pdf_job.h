// One PDF file through detect or fix: every page decided as it is displayed, and the turned
// pages' /Rotate changed by half a turn, with nothing else in the file touched.
#ifndef ORVANE_CLI_PDF_JOB_H
#define ORVANE_CLI_PDF_JOB_H

#include <cstdint>
#include <string>
#include <vector>

#include "atomic_file.h"
#include "command_line.h"
#include "file_job.h"
#include "image.h"
#include "page_decision.h"

// This header is included by the tool's other files and so stays free of qpdf's headers,
// which clang cannot compile as C++20 (the PDF files are built as C++17 with it).

namespace cli {

// True when the bytes start like a PDF file ("%PDF-" within the first 1024 bytes, where
// readers look for it).
bool looks_like_pdf(const std::vector<uint8_t>& bytes);

// Runs detect or fix on a PDF whose bytes were read already (bytes must look like a PDF);
// report comes with its input and output set. Each page is read from its one scanned image
// when it is one (pdf_source "image"), else rendered by Poppler (pdf_source "rendered").
// Refuses, writing nothing: an encrypted file that needs a password; a file qpdf could read
// only by repairing it, and with fix a signed file, unless options.force. fix writes the
// file again with only the /Rotate of the turned pages changed, checks that the written
// bytes read back with every page shown as meant and every image stream byte for byte as it
// was, and only then replaces the target atomically; with --in-place only when the file is
// still the one read (read_as, as read_file_bytes recorded it). Never throws.
FileReport process_pdf_file(const FileTask& task, const Options& options,
                            const DecisionMethod& method, const std::vector<uint8_t>& bytes,
                            const imaging::FileIdentity& read_as, FileReport report);

// The page (from 1) of a PDF as detect and fix read it: decoded from its one image or
// rendered, as displayed; source is "image" or "rendered". Refuses an encrypted file that
// needs a password and, unless force, a file qpdf could read only by repairing it. Returns
// false with error ("has 2 pages, not 3"). For explain.
bool read_pdf_page(const std::vector<uint8_t>& bytes, const std::string& name, int page, bool force,
                   imaging::Image* shown, std::string* source, std::string* error);

// For tests only: a fault applied to the bytes of every written PDF before they are read
// back; null (the default) for none. Not for use while files are being processed.
void set_pdf_output_fault_for_testing(OutputFault fault);

// For evaluation and tests only: render every page with Poppler, as pages that are not one
// scanned image are, so that both ways of reading can be measured on the same files. Not for
// use while files are being processed.
void set_pdf_render_every_page_for_testing(bool render);

}  // namespace cli

#endif  // ORVANE_CLI_PDF_JOB_H
