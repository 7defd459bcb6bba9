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

// Which version of which file a caller read: the file itself (device and inode) and its size
// and modification time then. A program that rewrites the file changes its size or time; one
// that puts another file in its place (a rename, as most editors save) changes the inode. A
// rewrite to the same size within one tick of the file system's clock is not seen.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = 0;
  int64_t modified_seconds = 0;
  int64_t modified_nanoseconds = 0;

  bool operator==(const FileIdentity&) const = default;
};

// The identity of the open file fd (record it from the descriptor the bytes are read through),
// or of the file path names, following symbolic links. False, with errno set, when the system
// cannot say.
bool identity_of_open_file(int fd, FileIdentity* identity);
bool identity_of_file(const std::string& path, FileIdentity* identity);

enum class ReplaceResult {
  kReplaced,
  kFailed,         // error says why; the target is as it was
  kTargetChanged,  // the file at path is not the one that was read: left as it is
};

// Replaces path as replace_file_atomically does, but only if the file there is still the one
// the caller read (expected, recorded when it was read). The check comes when the new file is
// complete, just before the rename: a file changed, replaced or removed meanwhile by another
// program is left as that program left it, the new file is removed, and error says so. Only
// the few system calls between the check and the rename remain unguarded.
ReplaceResult replace_file_if_unchanged(const std::string& path,
                                        const std::vector<uint8_t>& bytes,
                                        const FileIdentity& expected, std::string* error);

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
