#include "file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace cli {
namespace {

std::string system_reason() { return std::strerror(errno); }

// Permissions for a new file: those of the file it replaces, else 0666 less the umask.
mode_t new_file_mode(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) return info.st_mode & 07777;
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

bool write_all(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

}  // namespace

bool read_file_bytes(const std::string& path, int64_t max_bytes, std::vector<uint8_t>* bytes,
                     std::string* error) {
  bytes->clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = system_reason();
    return false;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    *error = S_ISDIR(info.st_mode) ? "is a folder (use -r)" : "not a regular file";
    ::close(fd);
    return false;
  }
  if (info.st_size > max_bytes) {
    *error = "file too large: " + std::to_string(info.st_size) + " bytes";
    ::close(fd);
    return false;
  }
  bytes->resize(static_cast<size_t>(info.st_size));
  size_t done = 0;
  while (done < bytes->size()) {
    const ssize_t got = ::read(fd, bytes->data() + done, bytes->size() - done);
    if (got < 0 && errno == EINTR) continue;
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
  const std::filesystem::path target(path);
  std::filesystem::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  std::string temp_name = ".";
  temp_name += target.filename().string();
  temp_name += ".orvane-XXXXXX";
  std::string temp = (folder / temp_name).string();
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) {
    *error = "cannot create a temporary file in " + folder.string() + ": " + system_reason();
    return false;
  }
  bool ok = write_all(fd, bytes.data(), bytes.size());
  if (ok) ok = ::fchmod(fd, new_file_mode(path)) == 0;
  if (ok) ok = ::fsync(fd) == 0;
  if (!ok) *error = system_reason();
  if (::close(fd) != 0 && ok) {
    ok = false;
    *error = system_reason();
  }
  if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
    ok = false;
    *error = system_reason();
  }
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

}  // namespace cli
