// Many files at once: gathering the inputs (folders with -r), choosing each output, the
// workers, the result lines in input order, the progress bar and the summary.
#ifndef ORVANE_CLI_BATCH_H
#define ORVANE_CLI_BATCH_H

#include <string>
#include <vector>

#include "command_line.h"
#include "file_job.h"

namespace cli {

// An input that cannot be handled before any work starts (missing, a folder without -r,
// an output clash).
struct InputProblem {
  std::string path;
  std::string reason;
};

// Expands the inputs into the tasks, in order: files as given, the image files of each
// folder (with recursive) sorted by path, hidden files and folders skipped, each file once.
// Sets each task's output for fix: -o, DIR plus the name (plus the path below the folder
// given), or with --in-place the input itself (for a symbolic link, the file it points to;
// the same for -o naming a link to a regular file). A task whose output would replace its
// input without --in-place, whose output another task already writes, or whose -o names
// something other than a regular file (a FIFO, a device, a folder), becomes a problem.
void plan_tasks(const Options& options, std::vector<FileTask>* tasks,
                std::vector<InputProblem>* problems);

// Runs detect or fix over every input and prints as the tool does. Returns the exit
// status: 0 when every file was handled, 1 otherwise.
int run_batch(const Options& options);

}  // namespace cli

#endif  // ORVANE_CLI_BATCH_H
