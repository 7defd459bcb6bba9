// Atomic file replacement: a new file beside the target, fsync, a temporary name, rename.
#include "atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/xattr.h>
#endif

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

#ifdef __linux__
// The extended attribute that holds a file's POSIX access ACL.
constexpr char kAccessAcl[] = "system.posix_acl_access";

// Failures that mean "this file system or this user cannot have that attribute": passed over
// as a change of owner is, since an ordinary user cannot set trusted. or security. ones.
bool attribute_not_for_us(int code) {
  return code == ENOTSUP || code == EOPNOTSUPP || code == EPERM || code == EACCES;
}

// The value of one extended attribute of fd; false with errno set when it cannot be read.
bool read_attribute(int fd, const char* name, std::vector<char>* value) {
  for (;;) {
    const ssize_t size = fgetxattr(fd, name, nullptr, 0);
    if (size < 0) return false;
    value->resize(static_cast<size_t>(size));
    const ssize_t got = fgetxattr(fd, name, value->data(), value->size());
    if (got >= 0) {
      value->resize(static_cast<size_t>(got));
      return true;
    }
    if (errno != ERANGE) return false;  // ERANGE: it grew meanwhile; ask again
  }
}

// The names of fd's extended attributes, each ending in a zero byte.
bool list_attributes(int fd, std::vector<char>* names) {
  for (;;) {
    const ssize_t size = flistxattr(fd, nullptr, 0);
    if (size < 0) return false;
    names->resize(static_cast<size_t>(size));
    const ssize_t got = flistxattr(fd, names->data(), names->size());
    if (got >= 0) {
      names->resize(static_cast<size_t>(got));
      return true;
    }
    if (errno != ERANGE) return false;
  }
}

// Gives target every extended attribute of source (user attributes, the POSIX ACL, security
// labels), and takes from target an access ACL that source has not (inherited from the
// folder's default ACL, it would let others in where the old file did not).
bool copy_attributes(int source, int target, std::string* reason) {
  std::vector<char> names;
  if (!list_attributes(source, &names)) {
    if (attribute_not_for_us(errno)) return true;
    *reason = "cannot read its extended attributes: " + system_error(errno);
    return false;
  }
  bool has_access_acl = false;
  std::vector<char> value;
  for (size_t at = 0; at < names.size(); at += std::strlen(names.data() + at) + 1) {
    const char* name = names.data() + at;
    if (!read_attribute(source, name, &value)) {
      if (errno == ENODATA || attribute_not_for_us(errno)) continue;  // ENODATA: just removed
      *reason = std::string("cannot read its extended attribute ") + name + ": " +
                system_error(errno);
      return false;
    }
    if (std::strcmp(name, kAccessAcl) == 0) has_access_acl = true;
    if (fsetxattr(target, name, value.data(), value.size(), 0) != 0 &&
        !attribute_not_for_us(errno)) {
      *reason = std::string("cannot keep its extended attribute ") + name + ": " +
                system_error(errno);
      return false;
    }
  }
  if (!has_access_acl && fremovexattr(target, kAccessAcl) != 0 && errno != ENODATA &&
      !attribute_not_for_us(errno)) {
    *reason = "cannot remove the inherited ACL: " + system_error(errno);
    return false;
  }
  return true;
}
#endif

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

FileIdentity identity_from(const struct stat& info) {
  FileIdentity identity;
  identity.device = static_cast<uint64_t>(info.st_dev);
  identity.inode = static_cast<uint64_t>(info.st_ino);
  identity.size = static_cast<int64_t>(info.st_size);
#ifdef __linux__
  identity.modified_seconds = static_cast<int64_t>(info.st_mtim.tv_sec);
  identity.modified_nanoseconds = static_cast<int64_t>(info.st_mtim.tv_nsec);
#else
  identity.modified_seconds = static_cast<int64_t>(info.st_mtime);
#endif
  return identity;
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
  // Whether the file now at the target's path is the one expected.
  bool target_is(const FileIdentity& expected) const;
  // Renames the temporary name over the target and flushes the folder.
  bool rename_over_target(std::string* error);

 private:
  bool create_named(std::string* error);
  bool keep_what_the_target_has(std::string* reason);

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

// Gives the new file what the regular file it replaces has besides its bytes: owner and
// group, extended attributes (POSIX ACLs among them) and permission bits, in that order: a
// change of owner clears the set-user-ID bit and file capabilities, and an ACL sets the
// group bits. A target that is not there, or not a regular file, gives nothing.
bool Replacement::keep_what_the_target_has(std::string* reason) {
  struct stat old_file {};
  if (fstatat(folder_fd_, name_.c_str(), &old_file, 0) != 0 || !S_ISREG(old_file.st_mode)) {
    return true;
  }
  // Opened only once it is known to be a regular file (opening a device may act on it), and
  // looked at again through the descriptor, so that mode and attributes are one file's.
  int target = openat(folder_fd_, name_.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  struct stat opened {};
  if (target >= 0) {
    if (fstat(target, &opened) == 0 && S_ISREG(opened.st_mode)) {
      old_file = opened;
    } else {
      close(target);
      target = -1;
    }
  }
  struct stat new_file {};
  if (fstat(file_, &new_file) == 0 &&
      (new_file.st_uid != old_file.st_uid || new_file.st_gid != old_file.st_gid) &&
      fchown(file_, old_file.st_uid, old_file.st_gid) != 0) {
    // An ordinary user cannot give a file away, but may keep its group if a member of it;
    // when neither is allowed the file stays the user's, as any file the user writes.
    const bool group_kept = fchown(file_, static_cast<uid_t>(-1), old_file.st_gid) == 0;
    (void)group_kept;
  }
  bool ok = true;
#ifdef __linux__
  // A target the user may replace but not read keeps its attributes out of reach.
  if (target >= 0) ok = copy_attributes(target, file_, reason);
#endif
  if (ok && fchmod(file_, old_file.st_mode & 07777) != 0) {
    *reason = system_error(errno);
    ok = false;
  }
  if (target >= 0) close(target);
  return ok;
}

bool Replacement::write(const std::vector<uint8_t>& bytes, std::string* error) {
  // The bytes before the permission bits: a write may clear the set-user-ID bit.
  bool ok = write_all(file_, bytes);
  int code = errno;
  std::string reason;
  if (ok && !keep_what_the_target_has(&reason)) {
    *error = "cannot write " + path_ + ": " + reason;
    return false;
  }
  if (ok && fsync(file_) != 0) {
    ok = false;
    code = errno;
  }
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

bool Replacement::target_is(const FileIdentity& expected) const {
  struct stat info {};
  return fstatat(folder_fd_, name_.c_str(), &info, 0) == 0 && identity_from(info) == expected;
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

// The replacement, checking the target first when expected is not null.
ReplaceResult replace(const std::string& path, const std::vector<uint8_t>& bytes,
                      const FileIdentity* expected, std::string* error) {
  Replacement replacement(path);
  if (!replacement.create(error) || !replacement.write(bytes, error)) {
    return ReplaceResult::kFailed;
  }
  reached(ReplaceStep::kWritten);
  if (!replacement.link(error)) return ReplaceResult::kFailed;
  reached(ReplaceStep::kLinked);
  // As late as possible: the reading, decoding and encoding before took a while, and another
  // program may have saved the file in that time.
  if (expected != nullptr && !replacement.target_is(*expected)) {
    *error = path + " changed after it was read; left as it is";
    return ReplaceResult::kTargetChanged;
  }
  return replacement.rename_over_target(error) ? ReplaceResult::kReplaced
                                               : ReplaceResult::kFailed;
}

}  // namespace

bool identity_of_open_file(int fd, FileIdentity* identity) {
  struct stat info {};
  if (fstat(fd, &info) != 0) return false;
  *identity = identity_from(info);
  return true;
}

bool identity_of_file(const std::string& path, FileIdentity* identity) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return false;
  *identity = identity_from(info);
  return true;
}

void set_replace_step_hook_for_testing(ReplaceStepHook hook) { step_hook.store(hook); }

bool replace_file_atomically(const std::string& path, const std::vector<uint8_t>& bytes,
                             std::string* error) {
  return replace(path, bytes, nullptr, error) == ReplaceResult::kReplaced;
}

ReplaceResult replace_file_if_unchanged(const std::string& path,
                                        const std::vector<uint8_t>& bytes,
                                        const FileIdentity& expected, std::string* error) {
  return replace(path, bytes, &expected, error);
}

}  // namespace imaging
