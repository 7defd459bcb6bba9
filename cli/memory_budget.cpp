/*
 * Turns a per-file memory budget in MiB into the imaging kit's decode limits, and adds the budget
 * in force to errors that a larger budget would lift.
 */
#include "memory_budget.h"

#include <algorithm>

namespace cli {
namespace {

constexpr int64_t kMib = int64_t{1} << 20;

// Recovers the budget from the limits in force, since max_bytes holds a quarter of it.
int64_t budget_in_use_mib() { return imaging::decode_limits().max_bytes * 4 / kMib; }

bool starts_with(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

imaging::DecodeLimits limits_for_budget(int64_t budget_mib) {
  imaging::DecodeLimits limits;
  // A budget below the minimum is raised to it; the default of 4096 MiB gives a quarter of 1024
  // MiB.
  const int64_t quarter = std::max<int64_t>(budget_mib, kMinMemoryBudgetMib) * kMib / 4;
  limits.max_bytes = quarter;
  // A page is also held as one bit a pixel and analysed at about a byte a pixel.
  limits.max_pixels = std::min(imaging::DecodeLimits{}.max_pixels, quarter);
  return limits;
}

void apply_memory_budget(int64_t budget_mib) {
  imaging::set_decode_limits(limits_for_budget(budget_mib > 0 ? budget_mib : kDefaultMemoryBudgetMib));
}

std::string with_budget_hint(const std::string& error) {
  if (!starts_with(error, "file too large") && !starts_with(error, "image too large") &&
      error.find(": image too large") == std::string::npos) {
    return error;
  }
  return error + " (over the memory budget of " + std::to_string(budget_in_use_mib()) +
         " MiB a file; see --max-memory)";
}

}  // namespace cli
