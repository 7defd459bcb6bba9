// Replacing a file so that readers see either the old contents or the complete new ones.
#ifndef ORVANE_IMAGING_ATOMIC_FILE_H
#define ORVANE_IMAGING_ATOMIC_FILE_H

#include <cstdint>
#include <string>
#include <vector>

namespace imaging {

// Writes bytes to a new temporary file in path's folder (flushed to disk) and renames it over
// path only when it is complete. On Linux the new file has no name until it is complete: a
// process killed while writing leaves nothing in the folder. A regular file that is replaced
// gives the new one, before the rename, its owner and group (as far as this user may set
// them: an ordinary user cannot give a file away), its extended attributes (POSIX ACLs among
// them; those the file system or this user cannot have are passed over) and its permission
// bits. On failure the temporary file is removed, the target is as it was, and error says
// what went wrong ("cannot create a file in /dir: Permission denied").
bool replace_file_atomically(const std::string& path, const std::vector<uint8_t>& bytes,
                             std::string* error);

// For tests only: the points of a replacement at which a test may stop the process, as a
// crash or a kill would.
enum class ReplaceStep {
  kWritten,  // every byte is on disk; the new file has no name in the folder yet
  kLinked,   // the new file has its temporary name; the target is not replaced yet
};
// Called at each step by every replacement in the process; null (the default) for none.
// Not for use while files are being written.
using ReplaceStepHook = void (*)(ReplaceStep step);
void set_replace_step_hook_for_testing(ReplaceStepHook hook);

}  // namespace imaging

#endif  // ORVANE_IMAGING_ATOMIC_FILE_H
