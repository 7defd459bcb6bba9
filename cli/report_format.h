// The tool's result lines: one line or one JSON object a page.
#ifndef ORVANE_CLI_REPORT_FORMAT_H
#define ORVANE_CLI_REPORT_FORMAT_H

#include <string>
#include <string_view>

#include "file_job.h"

namespace cli {

// A JSON string literal, quotes included. Bytes that are not valid UTF-8 (file names may
// hold any bytes) become U+FFFD; control characters are escaped.
std::string json_string(std::string_view text);

// One line for the page, tab-separated, newline included:
//   FILE  PAGE  VERDICT[ (REASON)]  [ACTION]  F=..  L=..  confidence=..  .. ms
std::string page_line(const FileReport& file, const PageReport& page, bool dry_run);

// One JSON object for the page on one line, newline included. Keys: file, page, verdict
// (of the decision used), library_verdict (the library's own rule), reason (null unless the
// verdict is "none"), first_row_disagreements, last_row_disagreements, confidence (of the
// decision used), milliseconds, decided_by; with --fallback tesseract tesseract_orientation
// and tesseract_confidence (as confirmed_tesseract_answer gives them; null unless Tesseract
// was asked and answered); fix adds action and output (null with --dry-run) and note when
// there is one. A PDF page adds pdf_source ("image" or "rendered": how it was read).
std::string page_json(const FileReport& file, const PageReport& page, bool dry_run);

// "turned", "kept", or with dry_run "would turn", "would keep"; empty for detect.
const char* action_name(PageAction action, bool dry_run);

}  // namespace cli

#endif  // ORVANE_CLI_REPORT_FORMAT_H
