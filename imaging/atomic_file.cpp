// Atomic file replacement: a new file beside the target, fsync, a temporary name, rename.
#include "atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

namespace imaging {
namespace {

constexpr int kNameAttempts = 100;
// Permissions of a file that replaces none, less the umask as for any new file.
constexpr mode_t kNewFileMode = 0666;
// Temporary names are ".NAME.orvane-XXXXXX": hidden, and telling which program left them.
constexpr char kTemporaryMark[] = ".orvane-";
constexpr int kTemporaryLetters = 6;
#ifdef __linux__
// The folder is only a place to create, link and rename in: a folder the user may write in
// but not list is still one the tool can write to.
constexpr int kFolderAccess = O_PATH;
#else
constexpr int kFolderAccess = O_RDONLY;
#endif

std::atomic<ReplaceStepHook> step_hook{nullptr};

void reached(ReplaceStep step) {
  if (const ReplaceStepHook hook = step_hook.load()) hook(step);
}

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

// A temporary name for the file name in its folder. The letters mix the process, a counter
// and the clock, so that threads and processes writing beside each other seldom pick the
// same one; a taken name is simply tried again with the next.
std::string temporary_name(const std::string& name) {
  static std::atomic<uint64_t> counter{0};
  static constexpr char kLetters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  constexpr uint64_t kLetterCount = sizeof(kLetters) - 1;
  const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  uint64_t mix = (static_cast<uint64_t>(getpid()) << 40) ^
                 (counter.fetch_add(1) * 0x9E3779B97F4A7C15ull) ^ static_cast<uint64_t>(now);
  std::string result = "." + name + kTemporaryMark;
  for (int i = 0; i < kTemporaryLetters; ++i) {
    result += kLetters[mix % kLetterCount];
    mix /= kLetterCount;
  }
  return result;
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

// One replacement under way: the target's folder, the new file and, once it has one, its
// temporary name. Whatever is left at the end (a failure) is closed and removed, so every
// way out of replace_file_atomically leaves the folder as it was.
class Replacement {
 public:
  explicit Replacement(std::string path)
      : path_(std::move(path)), folder_(folder_of(path_)), name_(name_of(path_)) {}
  ~Replacement() {
    if (file_ >= 0) close(file_);
    if (!temporary_.empty()) unlinkat(folder_fd_, temporary_.c_str(), 0);
    if (folder_fd_ >= 0) close(folder_fd_);
  }
  Replacement(const Replacement&) = delete;
  Replacement& operator=(const Replacement&) = delete;

  // Opens the folder and a new, empty file in it.
  bool create(std::string* error);
  // Writes the bytes and flushes them to disk; closes the file.
  bool write(const std::vector<uint8_t>& bytes, std::string* error);
  // Gives the complete file its temporary name in the folder (when it has none yet).
  bool link(std::string* error);
  // Renames the temporary name over the target and flushes the folder.
  bool rename_over_target(std::string* error);

 private:
  bool create_named(std::string* error);

  const std::string path_;
  const std::string folder_;
  const std::string name_;
  int folder_fd_ = -1;
  int file_ = -1;
  bool anonymous_ = false;  // file_ is an O_TMPFILE file, with no name yet
  std::string temporary_;   // the name file_ has in the folder, if any
};

bool Replacement::create(std::string* error) {
  folder_fd_ = open(folder_.c_str(), kFolderAccess | O_DIRECTORY | O_CLOEXEC);
  if (folder_fd_ < 0) {
    *error = "cannot create a file in " + folder_ + ": " + system_error(errno);
    return false;
  }
#ifdef __linux__
  // A file without a name: if the process dies before link(), the system frees it and no
  // hidden file is left in the user's folder.
  file_ = openat(folder_fd_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, kNewFileMode);
  if (file_ >= 0) {
    anonymous_ = true;
    return true;
  }
  // Kernels and file systems without O_TMPFILE say so in one of these ways; any other
  // reason (no permission, no space) would fail the named file as well.
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
    *error = "cannot create a file in " + folder_ + ": " + system_error(errno);
    return false;
  }
#endif
  return create_named(error);
}

bool Replacement::create_named(std::string* error) {
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    const std::string name = temporary_name(name_);
    file_ = openat(folder_fd_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                   kNewFileMode);
    if (file_ >= 0) {
      temporary_ = name;
      return true;
    }
    if (errno != EEXIST) break;
  }
  *error = "cannot create a file in " + folder_ + ": " + system_error(errno);
  return false;
}

bool Replacement::write(const std::vector<uint8_t>& bytes, std::string* error) {
  struct stat target {};
  if (fstatat(folder_fd_, name_.c_str(), &target, 0) == 0 && S_ISREG(target.st_mode)) {
    fchmod(file_, target.st_mode & 07777);
  }
  bool ok = write_all(file_, bytes) && fsync(file_) == 0;
  int code = errno;
  // An anonymous file stays open until it is linked: its descriptor is its only handle.
  if (!anonymous_) {
    if (close(file_) != 0 && ok) {
      ok = false;
      code = errno;
    }
    file_ = -1;
  }
  if (!ok) {
    *error = "cannot write " + path_ + ": " + system_error(code);
    return false;
  }
  return true;
}

bool Replacement::link(std::string* error) {
#ifdef __linux__
  if (!anonymous_) return true;
  const std::string by_descriptor = "/proc/self/fd/" + std::to_string(file_);
  int code = 0;
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    const std::string name = temporary_name(name_);
    // Linking by descriptor needs CAP_DAC_READ_SEARCH; without it the kernel answers ENOENT
    // and the same file is linked through its /proc entry.
    int linked = linkat(file_, "", folder_fd_, name.c_str(), AT_EMPTY_PATH);
    if (linked != 0 && (errno == ENOENT || errno == EPERM)) {
      linked = linkat(AT_FDCWD, by_descriptor.c_str(), folder_fd_, name.c_str(),
                      AT_SYMLINK_FOLLOW);
    }
    if (linked == 0) {
      temporary_ = name;
      anonymous_ = false;
      const int closed = close(file_);
      file_ = -1;
      if (closed != 0) {
        *error = "cannot write " + path_ + ": " + system_error(errno);
        return false;
      }
      return true;
    }
    code = errno;
    if (code != EEXIST) break;
  }
  *error = "cannot create a file in " + folder_ + ": " + system_error(code);
  return false;
#else
  (void)error;
  return true;
#endif
}

bool Replacement::rename_over_target(std::string* error) {
  if (renameat(folder_fd_, temporary_.c_str(), folder_fd_, name_.c_str()) != 0) {
    *error = "cannot replace " + path_ + ": " + system_error(errno);
    return false;
  }
  temporary_.clear();
  // Best effort: the rename is done either way.
  const int folder = openat(folder_fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    fsync(folder);
    close(folder);
  }
  return true;
}

}  // namespace

void set_replace_step_hook_for_testing(ReplaceStepHook hook) { step_hook.store(hook); }

bool replace_file_atomically(const std::string& path, const std::vector<uint8_t>& bytes,
                             std::string* error) {
  Replacement replacement(path);
  if (!replacement.create(error) || !replacement.write(bytes, error)) return false;
  reached(ReplaceStep::kWritten);
  if (!replacement.link(error)) return false;
  reached(ReplaceStep::kLinked);
  return replacement.rename_over_target(error);
}

}  // namespace imaging
