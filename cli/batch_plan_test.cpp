#include "batch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace cli {
namespace {

namespace fs = std::filesystem;

class BatchPlan : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/orvane-plan-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    for (const char* name : {"in/a.tif", "in/sub/b.png", "in/.hidden/c.tif", "in/.d.tif",
                             "in/notes.txt", "in/sub/deeper/E.JPG", "in/sub/scan.PDF", "other/a.tif",
                             "single.bmp"}) {
      fs::create_directories((root_ / name).parent_path());
      std::ofstream(root_ / name) << "x";
    }
  }
  void TearDown() override { fs::remove_all(root_); }

  Options options(Command command, std::vector<std::string> inputs) {
    Options o;
    o.command = command;
    for (std::string& input : inputs) o.inputs.push_back((root_ / input).string());
    return o;
  }
  std::string at(const std::string& relative) { return (root_ / relative).string(); }

  fs::path root_;
};

TEST_F(BatchPlan, FoldersNeedRecursionAndYieldTheirImagesInOrder) {
  Options o = options(Command::kDetect, {"in", "single.bmp"});
  std::vector<FileTask> tasks;
  std::vector<InputProblem> problems;
  plan_tasks(o, &tasks, &problems);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].path, at("in"));
  EXPECT_NE(problems[0].reason.find("-r"), std::string::npos);
  ASSERT_EQ(tasks.size(), 1u);

  o.recursive = true;
  plan_tasks(o, &tasks, &problems);
  EXPECT_TRUE(problems.empty());
  std::vector<std::string> inputs;
  for (const FileTask& t : tasks) inputs.push_back(t.input);
  // Hidden files and folders and files of other types are left out; PDFs are found.
  EXPECT_EQ(inputs, (std::vector<std::string>{at("in/a.tif"), at("in/sub/b.png"),
                                              at("in/sub/deeper/E.JPG"), at("in/sub/scan.PDF"),
                                              at("single.bmp")}));
}

TEST_F(BatchPlan, OutputFolderKeepsThePathBelowTheFolderGiven) {
  Options o = options(Command::kFix, {"in", "single.bmp"});
  o.recursive = true;
  o.output_dir = at("out");
  std::vector<FileTask> tasks;
  std::vector<InputProblem> problems;
  plan_tasks(o, &tasks, &problems);
  EXPECT_TRUE(problems.empty());
  std::vector<std::string> outputs;
  for (const FileTask& t : tasks) outputs.push_back(t.output);
  EXPECT_EQ(outputs, (std::vector<std::string>{at("out/a.tif"), at("out/sub/b.png"),
                                               at("out/sub/deeper/E.JPG"), at("out/sub/scan.PDF"),
                                               at("out/single.bmp")}));
}

TEST_F(BatchPlan, RefusesToReplaceAnInputOrToWriteOneTargetTwice) {
  std::vector<FileTask> tasks;
  std::vector<InputProblem> problems;

  // -d naming the input's own folder would overwrite it.
  Options same = options(Command::kFix, {"in/a.tif", "single.bmp"});
  same.output_dir = at("in/sub/..");
  plan_tasks(same, &tasks, &problems);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].path, at("in/a.tif"));
  EXPECT_NE(problems[0].reason.find("--in-place"), std::string::npos);
  ASSERT_EQ(tasks.size(), 1u);
  EXPECT_EQ(tasks[0].output, at("in/sub/../single.bmp"));

  // Two inputs of one name into one folder: the second is refused.
  Options clash = options(Command::kFix, {"in/a.tif", "other/a.tif"});
  clash.output_dir = at("out");
  plan_tasks(clash, &tasks, &problems);
  ASSERT_EQ(tasks.size(), 1u);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].path, at("other/a.tif"));

  // -o onto the input itself.
  Options onto = options(Command::kFix, {"in/a.tif"});
  onto.output_file = at("in/./a.tif");
  plan_tasks(onto, &tasks, &problems);
  EXPECT_TRUE(tasks.empty());
  EXPECT_EQ(problems.size(), 1u);
}

// -o writes the file a link points to, as --in-place does, and never replaces what is not
// a regular file (renaming over a device or a FIFO would put a regular file in its place).
TEST_F(BatchPlan, DashOFollowsALinkAndRefusesWhatIsNotARegularFile) {
  fs::create_symlink(root_ / "other" / "a.tif", root_ / "to_other.tif");
  fs::create_symlink(root_ / "in" / "a.tif", root_ / "to_input.tif");
  ASSERT_EQ(::mkfifo((root_ / "pipe.tif").c_str(), 0600), 0);
  struct Case {
    const char* output;
    const char* written;  // the task's output, "" when refused
    const char* refusal;  // a part of the problem's reason
  };
  const Case cases[] = {
      {"new.tif", "new.tif", ""},
      {"to_other.tif", "other/a.tif", ""},
      {"to_input.tif", "", "the output would replace the input"},
      {"pipe.tif", "", "the output is a FIFO, not a regular file"},
      {"in", "", "the output is a folder, not a regular file"},
  };
  for (const Case& c : cases) {
    Options o = options(Command::kFix, {"in/a.tif"});
    o.output_file = at(c.output);
    std::vector<FileTask> tasks;
    std::vector<InputProblem> problems;
    plan_tasks(o, &tasks, &problems);
    if (*c.written != '\0') {
      ASSERT_EQ(tasks.size(), 1u) << c.output;
      EXPECT_EQ(fs::path(tasks[0].output), fs::weakly_canonical(root_ / c.written)) << c.output;
      EXPECT_TRUE(problems.empty()) << c.output;
    } else {
      EXPECT_TRUE(tasks.empty()) << c.output;
      ASSERT_EQ(problems.size(), 1u) << c.output;
      EXPECT_NE(problems[0].reason.find(c.refusal), std::string::npos) << problems[0].reason;
    }
  }
}

TEST_F(BatchPlan, InPlaceWritesEachFileOnceOverItself) {
  Options o = options(Command::kFix, {"in/a.tif", "in/sub/../a.tif", "single.bmp"});
  o.in_place = true;
  std::vector<FileTask> tasks;
  std::vector<InputProblem> problems;
  plan_tasks(o, &tasks, &problems);
  EXPECT_TRUE(problems.empty());
  ASSERT_EQ(tasks.size(), 2u);
  for (const FileTask& t : tasks) EXPECT_EQ(t.input, t.output);

  // A link is followed, so that the link stays a link and its target gets the result.
  fs::create_symlink(root_ / "in" / "a.tif", root_ / "link.tif");
  Options linked = options(Command::kFix, {"link.tif"});
  linked.in_place = true;
  plan_tasks(linked, &tasks, &problems);
  ASSERT_EQ(tasks.size(), 1u);
  EXPECT_EQ(tasks[0].output, fs::canonical(root_ / "in" / "a.tif").string());

  o.in_place = false;
  o.dry_run = true;  // writes nothing, so no output is chosen
  plan_tasks(o, &tasks, &problems);
  ASSERT_EQ(tasks.size(), 2u);
  EXPECT_TRUE(tasks[0].output.empty());
}

}  // namespace
}  // namespace cli
