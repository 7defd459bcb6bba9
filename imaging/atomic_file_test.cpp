// The atomic writer: what a replacement leaves behind when it is cut short, and what it
// keeps of the file it replaces.
#include "atomic_file.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "fixture_files.h"

namespace imaging {
namespace {

std::vector<uint8_t> bytes_of(const std::string& text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

std::string text_of(const std::string& path) {
  const std::vector<uint8_t> bytes = testing::read_bytes(path);
  return std::string(bytes.begin(), bytes.end());
}

// The value of one extended attribute of path, or nothing when it has none.
std::optional<std::string> attribute_of(const std::string& path, const char* name) {
  char value[4096];
  const ssize_t size = getxattr(path.c_str(), name, value, sizeof(value));
  if (size < 0) return std::nullopt;
  return std::string(value, static_cast<size_t>(size));
}

bool set_attribute(const std::string& path, const char* name, const std::string& value,
                   int flags = 0) {
  return setxattr(path.c_str(), name, value.data(), value.size(), flags) == 0;
}

// A POSIX ACL as the kernel stores it in system.posix_acl_access or _default: a version,
// then entries of tag, permission bits and id, in the order of their tags.
enum AclTag : uint16_t {
  kUserObject = 0x01, kUser = 0x02, kGroupObject = 0x04, kMask = 0x10, kOther = 0x20,
};
struct AclEntry {
  AclTag tag;
  uint16_t permissions;
  uint32_t id;
};
constexpr uint32_t kNoId = 0xFFFFFFFF;
std::string acl_bytes(const std::vector<AclEntry>& entries) {
  std::string bytes;
  const auto put = [&bytes](uint32_t value, int size) {
    for (int i = 0; i < size; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
  };
  put(2, 4);  // POSIX_ACL_XATTR_VERSION
  for (const AclEntry& e : entries) {
    put(e.tag, 2);
    put(e.permissions, 2);
    put(e.id, 4);
  }
  return bytes;
}

class AtomicFile : public ::testing::Test {
 protected:
  void TearDown() override { set_replace_step_hook_for_testing(nullptr); }
  // Skips the test when the scratch folder's file system holds no user extended attributes.
  void require_user_attributes() {
    const std::string probe = folder_.path("probe");
    testing::write_text(probe, "");
    const bool held = set_attribute(probe, "user.orvane.probe", "1");
    const int code = errno;
    unlink(probe.c_str());
    if (!held) GTEST_SKIP() << "no user extended attributes here: " << std::strerror(code);
  }
  testing::ScratchFolder folder_;
};

// The step at which the child of kill_replacement_at dies.
ReplaceStep g_kill_at = ReplaceStep::kWritten;
void kill_at_chosen_step(ReplaceStep step) {
  if (step == g_kill_at) raise(SIGKILL);
}

// Runs a replacement of path in a child process that the system kills at step, as a user's
// kill -9 or a crash would; returns whether the child died of SIGKILL.
bool kill_replacement_at(const std::string& path, ReplaceStep step) {
  g_kill_at = step;
  const pid_t child = fork();
  if (child == 0) {
    set_replace_step_hook_for_testing(kill_at_chosen_step);
    std::string error;
    replace_file_atomically(path, bytes_of("the new contents"), &error);
    _exit(0);  // not reached when the hook fires
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) return false;
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

// A process killed after writing every byte but before the new file is linked into the folder
// leaves the folder as it was: no hidden temporary file that nothing would ever remove.
TEST_F(AtomicFile, AProcessKilledBeforeTheLinkLeavesNothingBehind) {
  struct Case {
    const char* name;
    bool target_exists;
  };
  const Case cases[] = {{"replaces.tif", true}, {"new.tif", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string target = folder_.path(c.name);
    if (c.target_exists) testing::write_text(target, "the old contents");
    ASSERT_TRUE(kill_replacement_at(target, ReplaceStep::kWritten));
    if (c.target_exists) {
      EXPECT_EQ(text_of(target), "the old contents");
      EXPECT_EQ(folder_.file_names(), std::vector<std::string>{c.name});
    } else {
      EXPECT_EQ(folder_.file_names(), std::vector<std::string>{});
    }
    unlink(target.c_str());
  }
}

// The one window left: past the link the complete new file has its temporary name until the
// rename, under a name that says which program left it and which file it was for.
TEST_F(AtomicFile, AProcessKilledAfterTheLinkLeavesOnlyTheTemporaryName) {
  const std::string target = folder_.path("target.tif");
  testing::write_text(target, "the old contents");
  ASSERT_TRUE(kill_replacement_at(target, ReplaceStep::kLinked));
  EXPECT_EQ(text_of(target), "the old contents");
  const std::vector<std::string> names = folder_.file_names();
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0].rfind(".target.tif.orvane-", 0), 0u) << names[0];
  EXPECT_EQ(text_of(folder_.path(names[0])), "the new contents");
}

TEST_F(AtomicFile, AFinishedReplacementLeavesOnlyTheTarget) {
  const std::string target = folder_.path("target.tif");
  testing::write_text(target, "the old contents");
  std::string error;
  ASSERT_TRUE(replace_file_atomically(target, bytes_of("the new contents"), &error)) << error;
  EXPECT_EQ(text_of(target), "the new contents");
  EXPECT_EQ(folder_.file_names(), std::vector<std::string>{"target.tif"});
}

// The new file has the old one's permission bits and extended attributes, whatever they are:
// an archive's files carry notes of their own in user attributes.
TEST_F(AtomicFile, TheNewFileKeepsTheModeAndExtendedAttributesOfTheOld) {
  require_user_attributes();
  if (IsSkipped()) return;
  const mode_t modes[] = {0600, 0640, 0751, 0444, 04755, 02770};
  const std::string binary("\0\1\xff", 3);  // attribute values are bytes, not text
  const std::string target = folder_.path("target.tif");
  for (const mode_t mode : modes) {
    char trace[16];
    std::snprintf(trace, sizeof(trace), "mode %04o", static_cast<unsigned>(mode));
    SCOPED_TRACE(trace);
    testing::write_text(target, "the old contents");
    ASSERT_TRUE(set_attribute(target, "user.orvane.note", "scanned in 1931"));
    ASSERT_TRUE(set_attribute(target, "user.orvane.binary", binary));
    ASSERT_EQ(chmod(target.c_str(), mode), 0);
    std::string error;
    ASSERT_TRUE(replace_file_atomically(target, bytes_of("the new contents"), &error)) << error;
    EXPECT_EQ(text_of(target), "the new contents");
    struct stat info {};
    ASSERT_EQ(stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, mode);
    EXPECT_EQ(attribute_of(target, "user.orvane.note"), std::string("scanned in 1931"));
    EXPECT_EQ(attribute_of(target, "user.orvane.binary"), binary);
    EXPECT_EQ(folder_.file_names(), std::vector<std::string>{"target.tif"});
    unlink(target.c_str());
  }
}

// An ACL is an extended attribute (system.posix_acl_access): the one the old file had is the
// new file's, and one the new file would inherit from the folder's default ACL, which the old
// file had not, is not added.
TEST_F(AtomicFile, TheNewFileHasTheAccessAclOfTheOldOnly) {
  const std::string acl = acl_bytes({{kUserObject, 6, kNoId},
                                     {kUser, 4, 4321},
                                     {kGroupObject, 4, kNoId},
                                     {kMask, 4, kNoId},
                                     {kOther, 0, kNoId}});
  const std::string inherited = acl_bytes({{kUserObject, 7, kNoId},
                                           {kUser, 7, 4322},
                                           {kGroupObject, 5, kNoId},
                                           {kMask, 7, kNoId},
                                           {kOther, 0, kNoId}});
  const std::string folder = folder_.path("shared");
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  if (!set_attribute(folder, "system.posix_acl_default", inherited)) {
    GTEST_SKIP() << "no POSIX ACLs here: " << std::strerror(errno);
  }
  struct Case {
    const char* name;
    bool old_has_acl;
  };
  const Case cases[] = {{"with ACL", true}, {"without ACL", false}};
  const std::string target = folder + "/target.tif";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::write_text(target, "the old contents");
    ASSERT_TRUE(c.old_has_acl ? set_attribute(target, "system.posix_acl_access", acl)
                              : removexattr(target.c_str(), "system.posix_acl_access") == 0);
    std::string error;
    ASSERT_TRUE(replace_file_atomically(target, bytes_of("the new contents"), &error)) << error;
    EXPECT_EQ(attribute_of(target, "system.posix_acl_access"),
              c.old_has_acl ? std::optional<std::string>(acl) : std::nullopt);
    unlink(target.c_str());
  }
}

// Run by root (a backup job, a service), the tool gives the file back to its owner and group
// instead of making it root's; the set-user-ID bit, which a change of owner clears, stays.
TEST_F(AtomicFile, TheNewFileKeepsTheOwnerAndGroupOfTheOld) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  constexpr uid_t kOwner = 4321;
  constexpr gid_t kGroup = 4322;
  const std::string target = folder_.path("target.tif");
  testing::write_text(target, "the old contents");
  ASSERT_EQ(chown(target.c_str(), kOwner, kGroup), 0);
  ASSERT_EQ(chmod(target.c_str(), 04750), 0);
  std::string error;
  ASSERT_TRUE(replace_file_atomically(target, bytes_of("the new contents"), &error)) << error;
  struct stat info {};
  ASSERT_EQ(stat(target.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, kOwner);
  EXPECT_EQ(info.st_gid, kGroup);
  EXPECT_EQ(info.st_mode & 07777, 04750u);
  EXPECT_EQ(text_of(target), "the new contents");
}

// An ordinary user cannot give the new file to the old file's owner: the replacement goes on
// and the file is the user's, with the old file's permission bits, as any file the user
// writes. Run as root, the test writes as nobody in a child process.
TEST_F(AtomicFile, AnOrdinaryUserReplacingAnotherUsersFileGoesOn) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can write as another user";
  constexpr uid_t kNobody = 65534;
  constexpr gid_t kNoGroup = 65534;
  const std::string shared = folder_.path("shared");
  ASSERT_EQ(mkdir(shared.c_str(), 0777), 0);
  ASSERT_EQ(chmod(shared.c_str(), 0777), 0);  // whatever the umask
  ASSERT_EQ(chmod(folder_.root().c_str(), 0711), 0);
  const std::string target = shared + "/target.tif";
  testing::write_text(target, "the old contents");
  ASSERT_EQ(chmod(target.c_str(), 0646), 0);
  const pid_t child = fork();
  if (child == 0) {
    std::string error;
    const bool written = setgroups(0, nullptr) == 0 &&
                         setresgid(kNoGroup, kNoGroup, kNoGroup) == 0 &&
                         setresuid(kNobody, kNobody, kNobody) == 0 &&
                         replace_file_atomically(target, bytes_of("the new contents"), &error);
    if (!written) std::fprintf(stderr, "as nobody: %s\n", error.c_str());
    _exit(written ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(text_of(target), "the new contents");
  struct stat info {};
  ASSERT_EQ(stat(target.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, kNobody);
  EXPECT_EQ(info.st_mode & 07777, 0646u);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(shared)) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{"target.tif"});
}

// What another program does to a file while the tool works on it.
using Change = void (*)(const std::string& path);
void append_a_line(const std::string& path) {
  std::ofstream(path, std::ios::app) << "and a line added\n";
}
// The same number of bytes, saved at another time (a rewrite within one tick of the file
// system's clock would keep the time: the time is set so that the test does not hang on it).
void rewrite_in_place(const std::string& path) {
  testing::write_text(path, "the OLD contents");
  const timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
  utimensat(AT_FDCWD, path.c_str(), times, 0);
}
void touch_by_a_nanosecond(const std::string& path) {
  struct stat info {};
  stat(path.c_str(), &info);
  timespec later = info.st_mtim;
  if (++later.tv_nsec == 1000000000) later = {later.tv_sec + 1, 0};
  const timespec times[2] = {{0, UTIME_OMIT}, later};
  utimensat(AT_FDCWD, path.c_str(), times, 0);
}
// As most editors save: a new file renamed over the old.
void save_by_rename(const std::string& path) {
  testing::write_text(path + ".saving", "saved by an editor");
  rename((path + ".saving").c_str(), path.c_str());
}
void remove_it(const std::string& path) { unlink(path.c_str()); }

// The change the hook below makes, and to which file.
Change g_change = nullptr;
std::string g_changed_path;
void change_when_linked(ReplaceStep step) {
  if (step == ReplaceStep::kLinked && g_change != nullptr) g_change(g_changed_path);
}

// A file that another program changed after the tool read it is left as that program left
// it; the new file is thrown away, and the caller is told. Made as late as the writer allows:
// the new file complete and linked under its temporary name.
TEST_F(AtomicFile, AFileChangedSinceItWasReadIsLeftAsItIs) {
  struct Case {
    const char* what;
    Change change;
    ReplaceResult result;
    const char* left;  // the file's contents afterwards; null when there is none
  };
  const Case cases[] = {
      {"nothing", nullptr, ReplaceResult::kReplaced, "the new contents"},
      {"a line appended", append_a_line, ReplaceResult::kTargetChanged,
       "the old contents\nand a line added\n"},
      {"rewritten to the same size", rewrite_in_place, ReplaceResult::kTargetChanged,
       "the OLD contents"},
      {"touched by a nanosecond", touch_by_a_nanosecond, ReplaceResult::kTargetChanged,
       "the old contents\n"},
      {"saved by rename", save_by_rename, ReplaceResult::kTargetChanged, "saved by an editor"},
      {"removed", remove_it, ReplaceResult::kTargetChanged, nullptr},
  };
  const std::string target = folder_.path("target.tif");
  g_changed_path = target;
  set_replace_step_hook_for_testing(change_when_linked);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::write_text(target, "the old contents\n");
    FileIdentity read_as;
    ASSERT_TRUE(identity_of_file(target, &read_as));
    g_change = c.change;
    std::string error;
    EXPECT_EQ(replace_file_if_unchanged(target, bytes_of("the new contents"), read_as, &error),
              c.result);
    if (c.result == ReplaceResult::kTargetChanged) {
      EXPECT_EQ(error, target + " changed after it was read; left as it is");
    }
    if (c.left != nullptr) {
      EXPECT_EQ(text_of(target), c.left);
      EXPECT_EQ(folder_.file_names(), std::vector<std::string>{"target.tif"});
    } else {
      EXPECT_EQ(folder_.file_names(), std::vector<std::string>{});
    }
    unlink(target.c_str());
  }
  g_change = nullptr;
}

// The identity is the file's, not the name's: the one recorded from the descriptor a file
// was read through is the one its path shows, and another file's differs even when its
// size and time are the same.
TEST_F(AtomicFile, TheIdentityOfAnOpenFileIsThatOfItsPath) {
  const std::string first = folder_.path("first.tif");
  const std::string second = folder_.path("second.tif");
  testing::write_text(first, "same size");
  testing::write_text(second, "same size");
  const timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, first.c_str(), times, 0), 0);
  ASSERT_EQ(utimensat(AT_FDCWD, second.c_str(), times, 0), 0);
  const int fd = open(first.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  FileIdentity by_descriptor, by_path, other;
  EXPECT_TRUE(identity_of_open_file(fd, &by_descriptor));
  close(fd);
  ASSERT_TRUE(identity_of_file(first, &by_path));
  ASSERT_TRUE(identity_of_file(second, &other));
  EXPECT_EQ(by_descriptor, by_path);
  EXPECT_EQ(by_path.size, 9);
  EXPECT_EQ(by_path.modified_seconds, 1000000000);
  EXPECT_FALSE(by_path == other);
  EXPECT_FALSE(identity_of_file(folder_.path("missing.tif"), &other));
}

}  // namespace
}  // namespace imaging
