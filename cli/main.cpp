// orvane: puts scanned document pages the right way up.
#include <cstdio>
#include <string>
#include <vector>

#include "batch.h"
#include "command_line.h"
#include "explain.h"

int main(int argc, char** argv) {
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
  if (parsed.options.command == cli::Command::kExplain) return cli::run_explain(parsed.options);
  return cli::run_batch(parsed.options);
}
