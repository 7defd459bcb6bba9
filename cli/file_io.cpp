/*
 * Loads a whole regular file into memory with POSIX calls, under a size cap and with an optional
 * snapshot of its identity, and hands writes to the imaging kit's atomic replacement, turning its
 * three-way result into a bool and a message. lower_extension and make_parent_folder are
 * std::filesystem helpers for naming and placing outputs. Every failure comes back as text in
 * *error.
 */
#include "file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "atomic_file.h"

namespace cli {

// "Scan.TIF" gives "tif" and "a.tar.GZ" gives "gz"; ".profile" gives "", because std::filesystem
// treats a name with only a leading dot as having no extension.
std::string lower_extension(const std::string& path) {
  std::string extension = std::filesystem::path(path).extension().string();
  if (!extension.empty()) extension.erase(0, 1);
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension;
}

bool make_parent_folder(const std::string& path, std::string* error) {
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  // A bare file name has no parent folder, so there is nothing to create.
  if (parent.empty()) return true;
  std::error_code ec;
  // Folders that already exist are not an error for create_directories.
  std::filesystem::create_directories(parent, ec);
  if (ec) {
    *error = "cannot create " + parent.string() + ": " + ec.message();
    return false;
  }
  return true;
}
namespace {

// Must be read before any later call such as close can change errno.
std::string system_reason() { return std::strerror(errno); }

}  // namespace

bool read_file_bytes(const std::string& path, int64_t max_bytes, std::vector<uint8_t>* bytes,
                     std::string* error, imaging::FileIdentity* identity) {
  bytes->clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = system_reason();
    return false;
  }
  struct stat info {};
  // When fstat fails, info stays zeroed, so the message is "not a regular file".
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    *error = S_ISDIR(info.st_mode) ? "is a folder (use -r)" : "not a regular file";
    ::close(fd);
    return false;
  }
  // Taken from the open file before any byte is read: if the file changes while it is read,
  // the identity no longer matches and a later replacement is refused.
  if (identity != nullptr && !imaging::identity_of_open_file(fd, identity)) {
    *error = system_reason();
    ::close(fd);
    return false;
  }
  // Checked before the buffer is sized, so an oversized file is never allocated.
  if (info.st_size > max_bytes) {
    *error = "file too large: " + std::to_string(info.st_size) + " bytes";
    ::close(fd);
    return false;
  }
  // Sized from fstat: a file that grows while it is read is read only up to its size at open.
  bytes->resize(static_cast<size_t>(info.st_size));
  size_t done = 0;
  while (done < bytes->size()) {
    const ssize_t got = ::read(fd, bytes->data() + done, bytes->size() - done);
    // A read interrupted by a signal is retried.
    if (got < 0 && errno == EINTR) continue;
    // End of file before the expected size means the file shrank; the partial bytes are dropped so
    // a caller never sees them.
    if (got <= 0) {
      *error = got < 0 ? system_reason() : "file shrank while being read";
      ::close(fd);
      bytes->clear();
      return false;
    }
    done += static_cast<size_t>(got);
  }
  ::close(fd);
  return true;
}

bool write_file_atomically(const std::string& path, const std::vector<uint8_t>& bytes,
                           std::string* error) {
  return imaging::replace_file_atomically(path, bytes, error);
}

bool write_file_if_unchanged(const std::string& path, const std::vector<uint8_t>& bytes,
                             const imaging::FileIdentity& read_as, std::string* error) {
  switch (imaging::replace_file_if_unchanged(path, bytes, read_as, error)) {
    case imaging::ReplaceResult::kReplaced:
      return true;
    case imaging::ReplaceResult::kTargetChanged:
      *error = "the file changed while it was being fixed; left as it is";
      return false;
    case imaging::ReplaceResult::kFailed:
      // *error keeps the message set by replace_file_if_unchanged.
      break;
  }
  return false;
}

}  // namespace cli
