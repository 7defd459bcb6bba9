/*
 * Tests parse_command_line in three ways: a table of malformed argument lists that must each end
 * in kError with a given fragment in the message, help and version requests that must win over
 * everything else on the line, and accepted lines whose parsed Options fields are checked one by
 * one. Each argument vector leaves out the program name, as the parser expects. Failure output
 * repeats the arguments, so a failing table row can be found.
 */
#include "command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cli {
namespace {

// One refused argument list and a fragment of its error text; matching a fragment lets the wording
// around it change without breaking the test.
struct RefusedCase {
  std::vector<std::string> args;
  const char* message_part;  // the error must say this
};

// Rows cover values missing at the end of the line ("--max-memory", "-j", "--angles" given last),
// values out of range or unreadable ("2x", "abc", "nan"), clashing fix destinations, and options a
// command does not take; "--recursive=yes" shows that a flag refuses an attached value.
const RefusedCase kRefused[] = {
    {{"fix", "--max-memory", "10", "a.tif"}, "bad memory budget '10' (at least 64 MiB)"},
    {{"fix", "--max-memory"}, "--max-memory needs a number of MiB"},
    {{}, "no command"},
    {{"rotate", "a.tif"}, "unknown command"},
    {{"detect"}, "no input file"},
    {{"detect", "--frobnicate", "a.tif"}, "unknown option"},
    {{"detect", "-o", "b.tif", "a.tif"}, "detect writes nothing"},
    {{"detect", "--decision", "guess", "a.tif"}, "unknown decision"},
    {{"detect", "--angles", "90", "a.tif"}, "unknown angles '90' (all or 180)"},
    {{"detect", "a.tif", "--angles"}, "needs all or 180"},
    {{"detect", "-j", "0", "a.tif"}, "bad number of jobs"},
    {{"detect", "-j", "2x", "a.tif"}, "bad number of jobs"},
    {{"detect", "a.tif", "-j"}, "needs a number"},
    {{"fix", "a.tif"}, "fix needs"},
    {{"fix", "-o", "x.tif", "-d", "out", "a.tif"}, "only one of"},
    {{"fix", "--in-place", "-d", "out", "a.tif"}, "only one of"},
    {{"fix", "-o", "x.tif", "a.tif", "b.tif"}, "-o takes one input"},
    {{"fix", "-r", "-o", "x.tif", "folder"}, "-o takes one input"},
    {{"fix", "--in-place", "--min-confidence", "1.5", "a.tif"}, "between 0 and 1"},
    {{"fix", "--in-place", "--min-confidence", "abc", "a.tif"}, "bad confidence"},
    {{"fix", "--in-place", "--min-confidence=nan", "a.tif"}, "bad confidence"},
    {{"explain", "a.tif"}, "needs -o"},
    {{"explain", "-o", "p.png", "a.tif", "b.tif"}, "one file"},
    {{"explain", "-o", "p.png", "--page", "0", "a.tif"}, "bad page number"},
    {{"fix", "--recursive=yes", "--in-place", "a.tif"}, "unknown option"},
    {{"detect", "--orientation-tag", "a.jpg"}, "detect writes nothing"},
    {{"explain", "--orientation-tag", "-o", "p.png", "a.jpg"}, "explain takes only"},
};

TEST(CommandLine, RefusesBadCommandLinesWithAReason) {
  for (const RefusedCase& c : kRefused) {
    const ParseResult result = parse_command_line(c.args);
    std::string joined;
    // Each argument is followed by a space, so "-> " reads cleanly after the list in the failure
    // message.
    for (const std::string& a : c.args) joined += a + " ";
    EXPECT_EQ(result.outcome, ParseOutcome::kError) << joined;
    EXPECT_NE(result.text.find(c.message_part), std::string::npos)
        << joined << "-> " << result.text;
  }
}

// "--bogus" comes after "-h", so help must be settled before unknown options are refused; "help
// fix" shows help used as a command with its topic after it.
TEST(CommandLine, HelpAndVersionWinOverEverythingElse) {
  const std::vector<std::vector<std::string>> help = {
      {"--help"}, {"-h"}, {"fix", "--help"}, {"detect", "-r", "-h", "--bogus"}, {"help", "fix"}};
  for (const auto& args : help) {
    const ParseResult result = parse_command_line(args);
    EXPECT_EQ(result.outcome, ParseOutcome::kHelp) << args[0];
    EXPECT_NE(result.text.find("Usage: orvane"), std::string::npos);
  }
  // Help for one command must name that command's own options, not only the general usage line.
  EXPECT_NE(parse_command_line({"fix", "--help"}).text.find("--in-place"), std::string::npos);
  EXPECT_NE(parse_command_line({"fix", "--help"}).text.find("--orientation-tag"), std::string::npos);
  EXPECT_NE(parse_command_line({"help", "explain"}).text.find("PICTURE"), std::string::npos);
  const ParseResult version = parse_command_line({"--version"});
  EXPECT_EQ(version.outcome, ParseOutcome::kVersion);
  // rfind with position 0 is a starts-with test: the version text must begin with "orvane ".
  EXPECT_EQ(version.text.rfind("orvane ", 0), 0u);
}

// The first call mixes an attached short value ("-j2"), an attached long value
// ("--output-dir=out"), a separate value and a bare flag ("-n"); after "--", "-odd" must be taken
// as an input, not as an option.
TEST(CommandLine, ReadsEveryOptionInItsLongShortAndAttachedForms) {
  ParseResult r = parse_command_line({"fix", "-j2", "--output-dir=out", "-r", "--json",
                                      "--min-confidence", "0.25", "-n", "in1", "--", "-odd"});
  ASSERT_EQ(r.outcome, ParseOutcome::kRun) << r.text;
  EXPECT_EQ(r.options.command, Command::kFix);
  EXPECT_EQ(r.options.jobs, 2);
  EXPECT_EQ(r.options.output_dir, "out");
  EXPECT_TRUE(r.options.recursive);
  EXPECT_TRUE(r.options.json);
  EXPECT_TRUE(r.options.dry_run);
  EXPECT_DOUBLE_EQ(r.options.min_confidence, 0.25);
  // Inputs keep their order, and "--" itself is not kept.
  EXPECT_EQ(r.options.inputs, (std::vector<std::string>{"in1", "-odd"}));

  // --in-place stands in for -o or -d as fix's destination.
  r = parse_command_line({"fix", "--in-place", "--jobs", "3", "a.tif", "b.png"});
  ASSERT_EQ(r.outcome, ParseOutcome::kRun) << r.text;
  EXPECT_TRUE(r.options.in_place);
  EXPECT_FALSE(r.options.orientation_tag);
  EXPECT_EQ(r.options.jobs, 3);
  EXPECT_EQ(r.options.decision, "combined");  // the default

  r = parse_command_line({"fix", "--in-place", "--orientation-tag", "--max-memory=512", "a.jpg"});
  ASSERT_EQ(r.outcome, ParseOutcome::kRun) << r.text;
  EXPECT_TRUE(r.options.orientation_tag);
  EXPECT_EQ(r.options.max_memory_mib, 512);

  // Options may follow the input, and "-o" takes its value attached ("-oexp.png").
  r = parse_command_line({"explain", "a.tif", "-oexp.png", "--page=3"});
  ASSERT_EQ(r.outcome, ParseOutcome::kRun) << r.text;
  EXPECT_EQ(r.options.output_file, "exp.png");
  EXPECT_EQ(r.options.page, 3);

  r = parse_command_line({"detect", "--decision=library", "-q", "a.tif"});
  ASSERT_EQ(r.outcome, ParseOutcome::kRun) << r.text;
  EXPECT_EQ(r.options.decision, "library");
  EXPECT_EQ(r.options.angles, "all");  // every quarter turn unless asked otherwise
  EXPECT_TRUE(r.options.quiet);
  EXPECT_EQ(r.options.jobs, 0);  // the number of cores, chosen when the batch starts

  // --angles is accepted by every command; each case adds only what that command needs to be
  // valid: a destination or --dry-run for fix, and -o for explain.
  for (const char* command : {"detect", "fix", "explain"}) {
    std::vector<std::string> args = {command, "--angles=180", "a.tif"};
    if (std::string(command) == "fix") args.push_back("--dry-run");
    if (std::string(command) == "explain") args.push_back("-op.png");
    r = parse_command_line(args);
    ASSERT_EQ(r.outcome, ParseOutcome::kRun) << command << ": " << r.text;
    EXPECT_EQ(r.options.angles, "180") << command;
  }
}

}  // namespace
}  // namespace cli
