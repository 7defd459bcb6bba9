// orvane: puts scanned document pages the right way up.
#include <malloc.h>

#include <cstdio>
#include <string>
#include <vector>

#include "batch.h"
#include "command_line.h"
#include "explain.h"
#include "memory_budget.h"

namespace {

// Every page brings buffers of a megabyte or more (decoded image, bilevel page, run table).
// By default the C library maps such blocks fresh from the system and unmaps them on free,
// so each page pays for zero-filling page faults again; keeping them in the heap for
// reuse halves the processor time of a batch.
void keep_large_blocks_for_reuse() {
  constexpr int kMmapThreshold = 64 << 20;
  constexpr int kTrimThreshold = 256 << 20;
  mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
  mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
}

}  // namespace

int main(int argc, char** argv) {
  keep_large_blocks_for_reuse();
  std::vector<std::string> args(argv + 1, argv + argc);
  const cli::ParseResult parsed = cli::parse_command_line(args);
  switch (parsed.outcome) {
    case cli::ParseOutcome::kHelp:
    case cli::ParseOutcome::kVersion:
      std::fputs(parsed.text.c_str(), stdout);
      return 0;
    case cli::ParseOutcome::kError:
      std::fprintf(stderr, "orvane: %s\n", parsed.text.c_str());
      return cli::kExitUsage;
    case cli::ParseOutcome::kRun:
      break;
  }
  cli::apply_memory_budget(parsed.options.max_memory_mib);
  if (parsed.options.command == cli::Command::kExplain) return cli::run_explain(parsed.options);
  return cli::run_batch(parsed.options);
}
