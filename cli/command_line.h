// The tool's command line: orvane COMMAND [OPTIONS] FILE...
#ifndef ORVANE_CLI_COMMAND_LINE_H
#define ORVANE_CLI_COMMAND_LINE_H

#include <cstdint>
#include <string>
#include <vector>

namespace cli {

enum class Command { kNone, kDetect, kFix, kExplain };

struct Options {
  Command command = Command::kNone;
  std::vector<std::string> inputs;  // files and, with recursive, folders
  bool recursive = false;
  bool json = false;
  bool quiet = false;  // no progress bar and no summary
  int jobs = 0;        // 0: the number of cores
  std::string decision = "combined";  // the first of decision_methods()
  std::string fallback = "none";      // a name find_fallback knows
  std::string angles = "all";         // a name find_angles knows: "all" or "180"
  bool force = false;  // PDF: accept a repaired file, and with fix turn a signed one
  // The memory one file may take, in MiB (see memory_budget.h); 0: the default.
  int64_t max_memory_mib = 0;
  // fix
  std::string output_file;  // -o (also explain's picture)
  std::string output_dir;   // -d
  bool in_place = false;
  bool dry_run = false;
  double min_confidence = 0.0;
  bool orientation_tag = false;  // JPEG, TIFF: change only the Orientation tag, no pixels
  // explain
  int page = 1;  // from 1
};

enum class ParseOutcome {
  kRun,      // options hold a command to run
  kHelp,     // help text to print on standard output, exit 0
  kVersion,  // version text to print on standard output, exit 0
  kError,    // message to print on standard error, exit 2
};

struct ParseResult {
  ParseOutcome outcome = ParseOutcome::kError;
  Options options;
  std::string text;  // help, version or error text
};

// Parses argv[1..] (args excludes the program name).
ParseResult parse_command_line(const std::vector<std::string>& args);

// Exit status for a usage error.
constexpr int kExitUsage = 2;

}  // namespace cli

#endif  // ORVANE_CLI_COMMAND_LINE_H
