// Atomic file replacement: temporary file beside the target, fsync, rename.
#include "atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace imaging {
namespace {

constexpr int kNameAttempts = 100;

std::string folder_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string name_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string system_error(int code) { return std::strerror(code); }

// Opens a new file with a name no other writer uses; returns its descriptor or -1.
int create_temporary(const std::string& folder, const std::string& name, std::string* temp_path,
                     std::string* error) {
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    *temp_path = folder + "/." + name + "." + std::to_string(getpid()) + "." +
                 std::to_string(counter.fetch_add(1)) + ".tmp";
    const int fd = open(temp_path->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return fd;
    if (errno != EEXIST) break;
  }
  *error = "cannot create a file in " + folder + ": " + system_error(errno);
  return -1;
}

bool write_all(int fd, const std::vector<uint8_t>& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

void sync_folder(const std::string& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);  // best effort: the rename is done either way
  close(fd);
}

}  // namespace

bool replace_file_atomically(const std::string& path, const std::vector<uint8_t>& bytes,
                             std::string* error) {
  const std::string folder = folder_of(path);
  std::string temp_path;
  const int fd = create_temporary(folder, name_of(path), &temp_path, error);
  if (fd < 0) return false;
  struct stat target {};
  if (stat(path.c_str(), &target) == 0 && S_ISREG(target.st_mode)) {
    fchmod(fd, target.st_mode & 07777);
  }
  bool ok = write_all(fd, bytes) && fsync(fd) == 0;
  int code = errno;
  if (close(fd) != 0 && ok) {
    ok = false;
    code = errno;
  }
  if (!ok) {
    unlink(temp_path.c_str());
    *error = "cannot write " + path + ": " + system_error(code);
    return false;
  }
  if (rename(temp_path.c_str(), path.c_str()) != 0) {
    code = errno;
    unlink(temp_path.c_str());
    *error = "cannot replace " + path + ": " + system_error(code);
    return false;
  }
  sync_folder(folder);
  return true;
}

}  // namespace imaging
