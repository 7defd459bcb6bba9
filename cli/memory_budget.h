// The memory one file may take. A file's bytes are held while it is handled (and, for fix,
// the bytes of the output), and one page at a time is decoded, reduced to one bit and
// analysed: so a quarter of the budget goes to the file's bytes and a quarter to a page's
// decoded pixels, and the rest to the copies and the analysis around them. Files and
// pages beyond that fail with a message that names the budget, before anything large is
// allocated; each worker (-j) has a budget of its own.
#ifndef ORVANE_CLI_MEMORY_BUDGET_H
#define ORVANE_CLI_MEMORY_BUDGET_H

#include <cstdint>
#include <string>

#include "image_io.h"

namespace cli {

constexpr int kMinMemoryBudgetMib = 64;
constexpr int64_t kDefaultMemoryBudgetMib = 4096;

// The imaging kit's limits for a budget of budget_mib MiB a file.
imaging::DecodeLimits limits_for_budget(int64_t budget_mib);

// Sets the kit's limits for budget_mib (0: the default). Call before any file is read.
void apply_memory_budget(int64_t budget_mib);

// error with the budget named, when it is a refusal that a larger budget would lift ("file
// too large", "image too large"); error as it is otherwise.
std::string with_budget_hint(const std::string& error);

}  // namespace cli

#endif  // ORVANE_CLI_MEMORY_BUDGET_H
