// Whole-file reading and atomic writing for the tool's outputs: byte copies, and turned
// files once their bytes have read back as the pages meant.
#ifndef ORVANE_CLI_FILE_IO_H
#define ORVANE_CLI_FILE_IO_H

#include <cstdint>
#include <string>
#include <vector>

#include "atomic_file.h"

namespace cli {

// The extension of a file name without its dot, in lower case ("" without one).
std::string lower_extension(const std::string& path);

// Creates the folders above path that do not exist yet. Returns false and sets error on
// failure.
bool make_parent_folder(const std::string& path, std::string* error);

// Reads the whole file, refusing one larger than max_bytes before reading it. Returns false
// and sets error (the system's reason, or "file too large: N bytes") on failure. identity,
// when not null, gets the file's identity as it was opened, for replacing it later only if
// nothing else changed it meanwhile.
bool read_file_bytes(const std::string& path, int64_t max_bytes, std::vector<uint8_t>* bytes,
                     std::string* error, imaging::FileIdentity* identity = nullptr);

// Writes bytes to a temporary file in the target's folder and renames it over the target
// once every byte is on disk, through the imaging kit's one atomic writer
// (imaging/atomic_file.h): a failure at any point leaves the target as it was and removes
// the temporary file. The new file gets the permissions, owner and group (as far as the user
// may set them) and extended attributes of the file it replaces, or the usual permissions
// (0666 less the umask) when there was none.
bool write_file_atomically(const std::string& path, const std::vector<uint8_t>& bytes,
                           std::string* error);

// The same for a file replaced by a new version of itself (fix --in-place): only while the
// file at path is still the one read (read_as, from read_file_bytes). A file that another
// program changed or replaced meanwhile is left as it is, and error is "the file changed
// while it was being fixed; left as it is": writing over it would lose that program's work.
bool write_file_if_unchanged(const std::string& path, const std::vector<uint8_t>& bytes,
                             const imaging::FileIdentity& read_as, std::string* error);

}  // namespace cli

#endif  // ORVANE_CLI_FILE_IO_H
