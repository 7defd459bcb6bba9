// Replacing a file so that readers see either the old contents or the complete new ones.
#ifndef ORVANE_IMAGING_ATOMIC_FILE_H
#define ORVANE_IMAGING_ATOMIC_FILE_H

#include <cstdint>
#include <string>
#include <vector>

namespace imaging {

// Writes bytes to a new temporary file in path's folder (unique name, flushed to disk) and
// renames it over path only when it is complete. An existing target keeps its permission
// bits. On failure the temporary file is removed, the target is as it was, and error says
// what went wrong ("cannot create a file in /dir: Permission denied").
bool replace_file_atomically(const std::string& path, const std::vector<uint8_t>& bytes,
                             std::string* error);

}  // namespace imaging

#endif  // ORVANE_IMAGING_ATOMIC_FILE_H
