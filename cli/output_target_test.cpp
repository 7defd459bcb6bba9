/*
 * Tests the output-target checks in a throwaway folder under /tmp. The folder holds a regular
 * file, a second file, a symbolic link and a hard link to the first, a dangling link, a folder, a
 * FIFO and a link to the FIFO. Each test walks a table of names through same_file_on_disk,
 * resolve_output_target, explain_picture_problem or extension_allows_format.
 */
#include "output_target.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "explain.h"
#include "image.h"

namespace cli {
namespace {

namespace fs = std::filesystem;

class OutputTarget : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in pattern with a unique name and creates the folder, so each test
    // gets its own tree, which TearDown removes.
    char pattern[] = "/tmp/orvane-target-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    std::ofstream(root_ / "scan.tif") << "scan";
    std::ofstream(root_ / "other.tif") << "other";
    // Most names end in .png so that they pass the name check of explain_picture_problem and the
    // later checks are what the cases meet.
    fs::create_symlink(root_ / "scan.tif", root_ / "link.png");
    fs::create_hard_link(root_ / "scan.tif", root_ / "hard.png");
    fs::create_symlink(root_ / "nowhere.png", root_ / "dangling.png");
    fs::create_directory(root_ / "folder.png");
    ASSERT_EQ(::mkfifo((root_ / "fifo.png").c_str(), 0600), 0);
    fs::create_symlink(root_ / "fifo.png", root_ / "to_fifo.png");
  }
  void TearDown() override { fs::remove_all(root_); }

  std::string at(const std::string& name) const { return (root_ / name).string(); }

  fs::path root_;
};

TEST_F(OutputTarget, SameFileIsFoundThroughEveryKindOfName) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  // dangling.png and new.png give false because stat fails on them, not because they name another
  // file.
  const Case cases[] = {
      {"scan.tif", "scan.tif", true},      {"scan.tif", "link.png", true},
      {"scan.tif", "hard.png", true},
      {"scan.tif", "other.tif", false},    {"scan.tif", "new.png", false},
      {"scan.tif", "dangling.png", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(same_file_on_disk(at(c.a), at(c.b)), c.same) << c.a << " " << c.b;
  }
  // A path that goes through a folder and back names the same inode.
  fs::create_directory(root_ / "sub");
  EXPECT_TRUE(same_file_on_disk(at("scan.tif"), (root_ / "sub" / ".." / "scan.tif").string()));
}

TEST_F(OutputTarget, LinksAreFollowedAndOnlyRegularFilesAreWritten) {
  struct Case {
    const char* name;
    const char* target;   // "" for the path itself
    const char* refused;  // a part of the refusal, "" when accepted
  };
  // link.png is the only name whose target changes; to_fifo.png is refused through its link and
  // returned as given.
  const Case cases[] = {
      {"other.tif", "", ""},
      {"new.png", "", ""},
      {"link.png", "scan.tif", ""},
      {"dangling.png", "", ""},
      {"folder.png", "", "a folder"},
      {"fifo.png", "", "a FIFO"},
      {"to_fifo.png", "", "a FIFO"},
  };
  for (const Case& c : cases) {
    // Starting with a non-empty refusal shows that accepted paths get it cleared.
    std::string refusal = "stale";
    const std::string target = resolve_output_target(at(c.name), &refusal);
    EXPECT_EQ(target, at(*c.target != '\0' ? c.target : c.name)) << c.name;
    if (*c.refused == '\0') {
      EXPECT_EQ(refusal, "") << c.name;
    } else {
      EXPECT_NE(refusal.find(c.refused), std::string::npos) << c.name << ": " << refusal;
    }
  }
  std::string refusal;
  // /dev/null is a character device, reported as a device.
  resolve_output_target("/dev/null", &refusal);
  EXPECT_NE(refusal.find("a device"), std::string::npos) << refusal;
}

TEST_F(OutputTarget, ExplainPictureMustBeAPngFileOtherThanItsInput) {
  struct Case {
    const char* picture;
    const char* problem;  // a part of the problem, "" when accepted
  };
  // scan.tif is refused for its name before it is found to be the input, while link.png and
  // hard.png pass the name check and reach the input's inode.
  const Case cases[] = {
      {"why.png", ""},         {"WHY.PNG", ""},
      {"why", ""},             {"why.tif", "name it .png"},
      {"why.jpg", "name it .png"}, {"why.txt", "name it .png"},
      {"scan.tif", "name it .png"}, {"link.png", "would replace the input"},
      {"hard.png", "would replace the input"}, {"fifo.png", "a FIFO"},
  };
  for (const Case& c : cases) {
    std::string target;
    const std::string problem = explain_picture_problem(at("scan.tif"), at(c.picture), &target);
    if (*c.problem == '\0') {
      EXPECT_EQ(problem, "") << c.picture;
    } else {
      EXPECT_NE(problem.find(c.problem), std::string::npos) << c.picture << ": " << problem;
    }
  }
  // An input without an extension passes the name check and is still caught as the input.
  std::ofstream(root_ / "plain") << "scan";
  std::string target;
  EXPECT_NE(explain_picture_problem(at("plain"), at("plain"), &target).find("replace the input"),
            std::string::npos);
  // A "." in the path still reaches the input's inode.
  EXPECT_NE(explain_picture_problem(at("plain"), (root_ / "." / "plain").string(), &target)
                .find("replace the input"),
            std::string::npos);
}

TEST(OutputExtension, NamesOfAnotherImageTypeAreRefused) {
  struct Case {
    const char* target;
    int format;
    bool allowed;
  };
  // Extensions are compared regardless of case, as "TIFF" shows, and one that no image type
  // claims, like "scan", is allowed.
  const Case cases[] = {
      {"out.tif", imaging::kFormatTiff, true},  {"out.TIFF", imaging::kFormatTiff, true},
      {"out.png", imaging::kFormatTiff, false}, {"out.jpg", imaging::kFormatPng, false},
      {"out", imaging::kFormatPng, true},       {"out.scan", imaging::kFormatTiff, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(extension_allows_format(c.target, c.format), c.allowed) << c.target;
  }
}

}  // namespace
}  // namespace cli
