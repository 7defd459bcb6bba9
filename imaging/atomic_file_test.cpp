// The atomic writer: what a replacement leaves behind when it is cut short, and what it
// keeps of the file it replaces.
#include "atomic_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

class AtomicFile : public ::testing::Test {
 protected:
  void TearDown() override { set_replace_step_hook_for_testing(nullptr); }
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

}  // namespace
}  // namespace imaging
