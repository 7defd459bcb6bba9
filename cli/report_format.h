// The tool's result lines: one line or one JSON object a page.
#ifndef ORVANE_CLI_REPORT_FORMAT_H
#define ORVANE_CLI_REPORT_FORMAT_H

#include <string>
#include <string_view>

#include "file_job.h"

namespace cli {

// A JSON string literal, quotes included. Bytes that are not valid UTF-8 (file names may
// hold any bytes) become U+FFFD; control characters are escaped. The objects below give
// such a name in full as well (key_bytes).
std::string json_string(std::string_view text);

// One line for the page, tab-separated, newline included (FILE with its control bytes
// escaped, see line_escape.h):
//   FILE  PAGE  VERDICT[ (REASON)]  rotation=DEGREES  [ACTION]  F=..  L=..  confidence=..  .. ms
std::string page_line(const FileReport& file, const PageReport& page, bool dry_run);

// One JSON object for the page on one line, newline included. Keys: file, page, verdict
// (of the decision used), rotation (clockwise degrees that make the page upright: 0, 90,
// 180 or 270; 0 for "none"), library_verdict (the library's own rule), reason (null unless the
// verdict is "none"), first_row_disagreements, last_row_disagreements, confidence (of the
// decision used), milliseconds, decided_by, axis (with all angles: the text axis chosen and
// how, as "rows (profiles read rows)"); with --fallback tesseract tesseract_orientation
// and tesseract_confidence (as confirmed_tesseract_answer gives them; null unless Tesseract
// was asked and answered); fix adds action and output (null with --dry-run) and note when
// there is one; detect adds warning for a damaged file (FileReport::warning). A file or
// output name that is not valid UTF-8 also gets file_bytes or output_bytes: every byte of
// the name as two hex digits. A PDF page adds pdf_source ("image" or "rendered": how it was
// read).
std::string page_json(const FileReport& file, const PageReport& page, bool dry_run);

// The JSON object of an input that gave no page (missing, unreadable, not an image), on
// one line with its newline: file (and file_bytes, as above) and error.
std::string file_error_json(std::string_view file, std::string_view error);

// "turned", "kept", or with dry_run "would turn", "would keep"; empty for detect.
const char* action_name(PageAction action, bool dry_run);

}  // namespace cli

#endif  // ORVANE_CLI_REPORT_FORMAT_H
