/*
 * The command-line tool's batch runner. plan_tasks turns the inputs (files, or folders walked with
 * -r) into one task per distinct file, choosing each output and refusing clashes; run_batch hands
 * the tasks to a pool of worker threads. Workers claim tasks through a shared atomic index and
 * post each FileReport under a mutex. The main thread waits on a condition variable for the
 * reports in input order, then prints each one, adds it to a Tally, redraws the progress bar and
 * finally prints a summary. SIGINT or SIGTERM sets a flag that workers check before taking a file,
 * so an interrupted run ends with files unhandled and exit status 130.
 */
#include "batch.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include "file_io.h"
#include "image_io.h"
#include "line_escape.h"
#include "output_target.h"
#include "report_format.h"

namespace cli {
namespace {

namespace fs = std::filesystem;

constexpr int kExitFailure = 1;
// 128 plus the number of SIGINT, the usual shell status for a program ended by Ctrl-C.
constexpr int kExitInterrupted = 130;

// Written only by the handler and read by the workers; volatile sig_atomic_t is the type a signal
// handler may write.
volatile sig_atomic_t g_interrupted = 0;

void on_interrupt(int) { g_interrupted = 1; }

// Ctrl-C lets the files under way finish (so no temporary file is left behind) and starts
// no new one; a second Ctrl-C ends the program at once.
void install_interrupt_handler() {
  struct sigaction action {};
  action.sa_handler = on_interrupt;
  // SA_RESETHAND restores the default action after the first signal, so a second Ctrl-C or SIGTERM
  // ends the process at once.
  action.sa_flags = SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

bool is_hidden(const fs::path& path) {
  const std::string name = path.filename().string();
  return !name.empty() && name[0] == '.';
}

// Every extension a codec of the kit reads, in any case.
bool has_image_extension(const fs::path& path) {
  const std::string extension = lower_extension(path.string());
  // A file with no extension is never picked up by a folder walk; PDF is accepted alongside every
  // extension the codecs read.
  if (extension.empty()) return false;
  return extension == "pdf" || imaging::kit_reads_extension(extension);
}

// A path that names the same file however it was written, for comparing inputs and outputs.
std::string identity(const fs::path& path) {
  std::error_code ec;
  fs::path canonical = fs::weakly_canonical(path, ec);
  // weakly_canonical resolves links in the existing leading part of the path, so an output that
  // does not exist yet still compares. On error, the absolute, lexically normalised path is used
  // instead, which resolves no links.
  return ec ? fs::absolute(path).lexically_normal().string() : canonical.string();
}

bool same_file(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  // equivalent also catches hard links and differently spelled paths, but only when both files
  // exist; otherwise the identities are compared.
  if (fs::exists(a, ec) && fs::exists(b, ec) && fs::equivalent(a, b, ec)) return true;
  return identity(a) == identity(b);
}

struct Candidate {
  fs::path input;
  fs::path relative;  // path below the folder given, or the file name
};

// Text of the progress bar; drawn only when standard error is a terminal.
class ProgressBar {
 public:
  // With no files the bar stays disabled, so the division below never sees a zero total.
  ProgressBar(bool enabled, size_t total) : enabled_(enabled && total > 0), total_(total) {}

  void draw(size_t done, size_t pages) {
    if (!enabled_) return;
    constexpr size_t kWidth = 30;
    // For example, 7 of 20 files done gives 7 * 30 / 20 = 10 '#' followed by 20 '.'.
    const size_t filled = total_ == 0 ? kWidth : done * kWidth / total_;
    std::string bar(filled, '#');
    bar.resize(kWidth, '.');
    std::fprintf(stderr, "\r[%s] %zu/%zu files, %zu pages", bar.c_str(), done, total_, pages);
    std::fflush(stderr);
    shown_ = true;
  }
  void clear() {
    if (!enabled_ || !shown_) return;
    // Goes back to the start of the line and erases it, so the next report line starts clean.
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    shown_ = false;
  }
  bool enabled() const { return enabled_; }

 private:
  bool enabled_;
  size_t total_;
  bool shown_ = false;
};

struct Tally {
  size_t files_done = 0;
  size_t files_failed = 0;
  size_t pages = 0;
  size_t upright = 0;
  size_t upside_down = 0;
  size_t sideways = 0;  // turned-left or turned-right
  size_t undecided = 0;
  size_t turned = 0;
  size_t kept = 0;

  // Pages of a file that failed later (for example while being written) still count as
  // read; only a handled file's pages count as turned or kept.
  void add(const FileReport& report) {
    ++files_done;
    pages += report.pages.size();
    if (!report.ok) {
      ++files_failed;
      return;
    }
    // A damaged file counts as failed, yet its verdicts and actions are still tallied below.
    if (!report.warning.empty()) ++files_failed;  // damaged: its pages are still counted
    for (const PageReport& page : report.pages) {
      switch (page.decision.verdict) {
        case Verdict::kUpright: ++upright; break;
        case Verdict::kUpsideDown: ++upside_down; break;
        case Verdict::kTurnedLeft:
        case Verdict::kTurnedRight: ++sideways; break;
        case Verdict::kNone: ++undecided; break;
      }
      // Pages with any other action count as neither turned nor kept.
      if (page.action == PageAction::kTurned) ++turned;
      if (page.action == PageAction::kKept) ++kept;
    }
  }
};

// detect --json gives every input an object, so that a reader of the objects alone learns
// of the files that gave no page.
bool wants_error_objects(const Options& options) {
  return options.json && options.command == Command::kDetect;
}

void print_failure(const std::string& path, const std::string& reason, const Options& options) {
  std::fputs(error_line(path, reason).c_str(), stderr);
  // The error line always goes to standard error; the JSON object goes to standard output as well.
  if (wants_error_objects(options)) std::fputs(file_error_json(path, reason).c_str(), stdout);
}

void print_report(const FileReport& report, const Options& options) {
  if (!report.ok) {
    print_failure(report.input, report.error, options);
    return;
  }
  for (const PageReport& page : report.pages) {
    const std::string text = options.json ? page_json(report, page, options.dry_run)
                                          : page_line(report, page, options.dry_run);
    std::fwrite(text.data(), 1, text.size(), stdout);
  }
  if (!report.warning.empty()) {
    std::fputs(error_line(report.input, report.warning).c_str(), stderr);
  }
}

std::string count(size_t n, const char* noun) {
  return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

void print_summary(const Tally& tally, size_t problems, const Options& options) {
  // Problems are inputs refused while planning; they never became tasks, so they are added to the
  // failures here.
  const size_t failed = tally.files_failed + problems;
  std::string text = "orvane: " + count(tally.files_done, "file") + ", " +
                     count(tally.pages, "page") + " read";
  if (options.command == Command::kDetect) {
    text += ": " + std::to_string(tally.upright) + " upright, " +
            std::to_string(tally.upside_down) + " upside-down, " +
            (tally.sideways > 0 ? std::to_string(tally.sideways) + " sideways, " : std::string()) +
            std::to_string(tally.undecided) + " no decision";
  } else {
    text += options.dry_run ? ": " + std::to_string(tally.turned) + " would turn, " +
                                  std::to_string(tally.kept) + " would keep"
                            : ": " + std::to_string(tally.turned) + " turned, " +
                                  std::to_string(tally.kept) + " kept";
  }
  text += "; " + std::to_string(failed) + " failed\n";
  std::fputs(text.c_str(), stderr);
}

}  // namespace

void plan_tasks(const Options& options, std::vector<FileTask>* tasks,
                std::vector<InputProblem>* problems) {
  tasks->clear();
  problems->clear();
  std::vector<Candidate> candidates;
  for (const std::string& argument : options.inputs) {
    const fs::path input(argument);
    std::error_code ec;
    const fs::file_status status = fs::status(input, ec);
    if (fs::is_directory(status)) {
      if (!options.recursive) {
        problems->push_back({argument, "is a folder (use -r)"});
        continue;
      }
      std::vector<Candidate> found;
      // skip_permission_denied passes over unreadable subfolders instead of ending the walk.
      fs::recursive_directory_iterator it(input, fs::directory_options::skip_permission_denied, ec);
      if (ec) {
        problems->push_back({argument, ec.message()});
        continue;
      }
      // An error during the walk records a problem and stops this folder's walk; files found
      // before it are still handled.
      for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec) {
          problems->push_back({argument, ec.message()});
          break;
        }
        const fs::path& path = it->path();
        if (is_hidden(path)) {
          // Keeps the walk from descending into a hidden folder.
          if (it->is_directory(ec)) it.disable_recursion_pending();
          continue;
        }
        if (it->is_regular_file(ec) && has_image_extension(path)) {
          found.push_back({path, path.lexically_relative(input)});
        }
      }
      // Sorting by path makes the order of results independent of the order the folder lists its
      // entries.
      std::sort(found.begin(), found.end(),
                [](const Candidate& a, const Candidate& b) { return a.input < b.input; });
      candidates.insert(candidates.end(), found.begin(), found.end());
    } else {
      // Missing and unreadable files are reported by the file's own work, with the
      // system's reason.
      candidates.push_back({input, input.filename()});
    }
  }

  std::set<std::string> inputs_seen;
  std::set<std::string> outputs_seen;
  for (const Candidate& candidate : candidates) {
    // A second path to a file already seen is dropped without a message; the first one wins.
    if (!inputs_seen.insert(identity(candidate.input)).second) continue;
    FileTask task;
    task.input = candidate.input.string();
    // Only fix without a dry run writes files, so only its tasks get an output; all other tasks
    // leave it empty.
    if (options.command == Command::kFix && !options.dry_run) {
      fs::path output;
      if (options.in_place) {
        // Replace the file a symbolic link points to, not the link itself.
        std::error_code ec;
        output = fs::is_symlink(candidate.input, ec) ? fs::canonical(candidate.input, ec)
                                                      : candidate.input;
        // If the link cannot be resolved, the path as given is written.
        if (ec) output = candidate.input;
      } else if (!options.output_file.empty()) {
        // Like --in-place, a link is kept and the file it points to is written; renaming
        // over a device or a FIFO would put a regular file in its place.
        std::string refusal;
        output = resolve_output_target(options.output_file, &refusal);
        if (!refusal.empty()) {
          problems->push_back({task.input, options.output_file + ": " + refusal});
          continue;
        }
      } else {
        // The relative path keeps the folder structure below the output folder; a file given
        // directly keeps only its name.
        output = fs::path(options.output_dir) / candidate.relative;
      }
      // In-place runs are exempt because replacing the input is what they ask for.
      if (!options.in_place && same_file(candidate.input, output)) {
        problems->push_back({task.input, "the output would replace the input (use --in-place)"});
        continue;
      }
      // For example, a/x.tif and b/x.tif given as files both map to OUT/x.tif; the second is
      // refused.
      if (!outputs_seen.insert(identity(output)).second) {
        problems->push_back({task.input, "another input already writes " + output.string()});
        continue;
      }
      task.output = output.string();
    }
    tasks->push_back(std::move(task));
  }
}

int run_batch(const Options& options) {
  const DecisionMethod* method = find_decision_method(options.decision);
  Fallback fallback = Fallback::kNone;
  find_fallback(options.fallback, &fallback);
  // A non-empty result means the fallback cannot be used, so the run stops before any file is
  // touched.
  const std::string unavailable = prepare_fallback(fallback);
  if (!unavailable.empty()) {
    std::fprintf(stderr, "orvane: %s\n", unavailable.c_str());
    return kExitFailure;
  }
  std::vector<FileTask> tasks;
  std::vector<InputProblem> problems;
  plan_tasks(options, &tasks, &problems);
  for (const InputProblem& problem : problems) print_failure(problem.path, problem.reason, options);

  const size_t count = tasks.size();
  size_t jobs = options.jobs > 0 ? static_cast<size_t>(options.jobs)
                                 : std::max<size_t>(1, std::thread::hardware_concurrency());
  // There are never more workers than tasks, and always at least one: 8 cores and 3 files give 3
  // workers.
  jobs = std::min(jobs, std::max<size_t>(count, 1));

  std::vector<FileReport> reports(count);
  std::vector<char> done(count, 0);
  std::mutex mutex;
  std::condition_variable ready;
  std::atomic<size_t> next{0};
  // With no tasks no worker starts, and the printing loop below does not run.
  size_t workers_left = count == 0 ? 0 : jobs;

  install_interrupt_handler();
  std::vector<std::thread> workers;
  for (size_t w = 0; w < workers_left; ++w) {
    workers.emplace_back([&] {
      for (;;) {
        // Checked only before claiming a file, so a file under way is always finished.
        if (g_interrupted) break;
        // fetch_add hands each index to exactly one worker; indexes past the end stop the worker.
        const size_t i = next.fetch_add(1);
        if (i >= count) break;
        FileReport report = process_file(tasks[i], options, *method);
        std::lock_guard<std::mutex> hold(mutex);
        // The report is stored and marked done under the lock, so the main thread never reads a
        // half-written report.
        reports[i] = std::move(report);
        done[i] = 1;
        ready.notify_all();
      }
      std::lock_guard<std::mutex> hold(mutex);
      // Once the last worker leaves, the main thread's wait can see that nobody is left.
      --workers_left;
      ready.notify_all();
    });
  }

  // Results go out in the order of the inputs, whatever order the workers finish in.
  ProgressBar progress(!options.quiet && ::isatty(STDERR_FILENO) == 1, count);
  Tally tally;
  size_t printed = 0;
  progress.draw(0, 0);
  for (; printed < count; ++printed) {
    FileReport report;
    {
      std::unique_lock<std::mutex> hold(mutex);
      // Waits until the next report in input order is ready or every worker has stopped.
      ready.wait(hold, [&] { return done[printed] != 0 || workers_left == 0; });
      // A worker stops early only when interrupted, and any file it claimed is finished first, so
      // an undone report with no workers left means nobody will do it.
      if (done[printed] == 0) break;  // interrupted: nobody will do this one
      report = std::move(reports[printed]);
    }
    // The bar is cleared first so report lines never mix with it.
    progress.clear();
    print_report(report, options);
    tally.add(report);
    // Flushes the report out before the bar is redrawn on standard error.
    if (progress.enabled()) std::fflush(stdout);
    progress.draw(printed + 1, tally.pages);
  }
  // Every worker has stopped or is about to, so these joins do not block for long.
  for (std::thread& worker : workers) worker.join();
  progress.clear();
  std::fflush(stdout);

  if (printed < count) {
    std::fprintf(stderr, "orvane: interrupted: %zu of %zu files not handled\n", count - printed,
                 count);
  }
  // --quiet hides the summary but does not change the exit status.
  if (!options.quiet) print_summary(tally, problems.size(), options);
  if (printed < count) return kExitInterrupted;
  // Exits 0 only when no file failed, none had a warning and no input was refused while planning.
  return tally.files_failed == 0 && problems.empty() ? 0 : kExitFailure;
}

}  // namespace cli
