/*
 * Checks an output path named by the user, using stat and lstat. It answers whether two names
 * reach one inode, which file a path resolves to and whether it may be written, and whether the
 * path's extension fits the format to be written.
 */
#include "output_target.h"

#include <sys/stat.h>

#include <cctype>
#include <filesystem>

#include "file_io.h"
#include "image.h"

namespace cli {
namespace {

const char* kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

}  // namespace

bool same_file_on_disk(const std::string& a, const std::string& b) {
  struct stat first {};
  struct stat second {};
  if (::stat(a.c_str(), &first) != 0 || ::stat(b.c_str(), &second) != 0) return false;
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

std::string resolve_output_target(const std::string& path, std::string* refusal) {
  refusal->clear();
  struct stat followed {};
  // stat follows links, so a dangling link fails here like a missing file and keeps its own name.
  if (::stat(path.c_str(), &followed) != 0) return path;  // a new file (or a dangling link)
  if (!S_ISREG(followed.st_mode)) {
    *refusal = std::string("the output is ") + kind_of(followed.st_mode) +
               ", not a regular file: refused";
    return path;
  }
  struct stat own {};
  if (::lstat(path.c_str(), &own) == 0 && S_ISLNK(own.st_mode)) {
    std::error_code ec;
    // canonical resolves every link on the way to an absolute path; if it fails, the link's own
    // path is kept.
    const std::filesystem::path target = std::filesystem::canonical(path, ec);
    if (!ec) return target.string();
  }
  return path;
}

bool extension_allows_format(const std::string& target, int format) {
  const std::string extension = lower_extension(target);
  if (extension.empty()) return true;
  if (extension == "pdf") return false;  // an image is never written under a PDF's name
  const int named = imaging::format_code_for_extension(extension);
  // An extension that no image type claims, such as "scan", is let through.
  return named == imaging::kFormatUnknown || named == format;
}

}  // namespace cli
