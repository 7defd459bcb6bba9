// One file through detect or fix: read every page, decide each, and write the file the
// right way up.
#ifndef ORVANE_CLI_FILE_JOB_H
#define ORVANE_CLI_FILE_JOB_H

#include <cstdint>
#include <string>
#include <vector>

#include "command_line.h"
#include "page_decision.h"

namespace cli {

enum class PageAction {
  kReported,  // detect: nothing to do
  kTurned,    // fix: the page was (or with --dry-run would be) turned
  kKept,      // fix: the page was (or would be) kept as it is
};

struct PageReport {
  int page = 1;  // from 1
  PageDecision decision;
  PageAction action = PageAction::kReported;
  std::string pdf_source;  // a PDF page: "image" (read from its one image) or "rendered"
};

struct FileReport {
  std::string input;
  std::string output;     // the target of fix; empty for detect and --dry-run
  bool ok = false;        // every page read and decided, and the output written
  std::string error;      // why not, when !ok
  bool written = false;   // a file was written (turned pages, or a byte copy)
  bool copied = false;    // the output is a byte-for-byte copy of the input
  std::string note;       // for example that a JPEG had to be re-encoded
  // detect only: the file is damaged (a broken chain of pages, a page that could not be
  // read or was read only in part) and the pages reported are those it could read. fix
  // fails such a file instead. The file counts as failed.
  std::string warning;
  std::vector<PageReport> pages;
};

// What to do with one input file.
struct FileTask {
  std::string input;
  std::string output;  // fix only: where the result goes (the input itself with --in-place)
};

// Runs detect or fix (as options.command says) on one file. Never throws; failures are in
// the report. A damaged file (see FileReport::warning) fails fix, --dry-run included, and
// nothing is written. Safe to call from several threads at once: the analyses serialise on the
// library's run lock, reading, turning and writing do not.
FileReport process_file(const FileTask& task, const Options& options,
                        const DecisionMethod& method);

// For tests only: a fault applied to the bytes of every turned output after it is encoded
// and before it is read back, as a faulty codec or a lost page would damage it; null (the
// default) for none. Not for use while files are being processed.
using OutputFault = void (*)(std::vector<uint8_t>* bytes);
void set_output_fault_for_testing(OutputFault fault);

// Whether fix turns a page with this decision: the decision found it upside down or lying
// on its side (a rotation other than 0) and the confidence reaches the threshold.
bool should_turn(const PageDecision& decision, double min_confidence);

}  // namespace cli

#endif  // ORVANE_CLI_FILE_JOB_H
