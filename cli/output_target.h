// Where an output may go. An output named by the user must never land on an input (the
// scan may be its only copy) nor on something that is not a plain file: renaming a finished
// file over a device or a pipe would replace the device's name with a regular file.
#ifndef ORVANE_CLI_OUTPUT_TARGET_H
#define ORVANE_CLI_OUTPUT_TARGET_H

#include <string>

namespace cli {

// True when a and b name one existing file on disk: the same device and inode, whatever
// names, symbolic links or hard links lead to it. False when either does not exist.
bool same_file_on_disk(const std::string& a, const std::string& b);

// The file an output named path is written to: for a symbolic link to a regular file, the
// file it points to (so the link stays a link, as --in-place keeps it); otherwise path as
// given. Sets *refusal (empty when the target is fine) when path names something that is
// not a regular file, followed through links: a folder, a FIFO, a device or a socket. A
// path that does not exist yet, or a link to nothing, is a new file and is fine.
std::string resolve_output_target(const std::string& path, std::string* refusal);

// False when the extension of target names an image type other than format ("out.png"
// for a TIFF); a name without an extension of a known image type is accepted.
bool extension_allows_format(const std::string& target, int format);

}  // namespace cli

#endif  // ORVANE_CLI_OUTPUT_TARGET_H
