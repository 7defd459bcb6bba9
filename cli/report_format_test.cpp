/*
 * Tests the text and JSON output for pages and for failed files, along with decision_confidence
 * and verdict_rotation, whose values that output carries. Each test builds a FileReport and a
 * PageReport by hand, formats them with page_json, page_line or file_error_json, and parses the
 * JSON back with nlohmann::json to check keys and values. Within one test the same report is
 * reused step by step, changing a few fields at a time, so each later check depends on the
 * assignments made before it.
 */
#include "report_format.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace cli {
namespace {

using nlohmann::json;

TEST(JsonString, EscapesAndReplacesWhatJsonCannotHold) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"plain.tif", "\"plain.tif\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"tab\there\nnew", "\"tab\\there\\nnew\""},
      {std::string("nul\0x", 5), "\"nul\\u0000x\""},
      {"caf\xc3\xa9.png", "\"caf\xc3\xa9.png\""},       // valid UTF-8 passes
      {"bad\xff.png", "\"bad\\ufffd.png\""},            // a stray byte
      {"cut\xe2\x82", "\"cut\\ufffd\\ufffd\""},         // truncated sequence
      {"over\xc0\xaf", "\"over\\ufffd\\ufffd\""},       // overlong slash
      {"sur\xed\xa0\x80", "\"sur\\ufffd\\ufffd\\ufffd\""},  // UTF-16 surrogate
  };
  for (const Case& c : cases) {
    EXPECT_EQ(json_string(c.in), c.out);
    // The exact match alone would not prove the literal is legal JSON, so the output is also fed
    // to a real parser.
    EXPECT_TRUE(json::parse(json_string(c.in)).is_string()) << c.out;
  }
}

// One report walks through detect, then fix, then dry-run output; each step changes only the
// fields it needs, so later checks rely on values set earlier.
TEST(PageJson, ParsesWithTheKeysOfEachCommand) {
  FileReport file;
  file.input = "scans/p\xff.tif";
  file.output = "out/p.tif";
  PageReport page;
  page.page = 2;
  page.decision.verdict = Verdict::kUpsideDown;
  page.decision.rotation = 180;
  page.decision.library_verdict = Verdict::kUpright;
  page.decision.first_row_disagreements = 300;
  page.decision.last_row_disagreements = 100;
  // (300 - 100) / (300 + 100) = 0.5: the margin over the total, which is what confidence is
  // checked against below.
  page.decision.confidence = decision_confidence(300, 100);
  page.decision.milliseconds = 4.25;

  json detect = json::parse(page_json(file, page, false));
  // The 0xff byte reads as U+FFFD (ef bf bd in UTF-8) in "file", while file_bytes keeps that byte
  // as ff among the name's hex digits.
  EXPECT_EQ(detect["file"], "scans/p\xef\xbf\xbd.tif");
  EXPECT_EQ(detect["file_bytes"], "7363616e732f70ff2e746966");  // names the file exactly
  EXPECT_EQ(detect["page"], 2);
  EXPECT_EQ(detect["verdict"], "upside-down");
  EXPECT_EQ(detect["rotation"], 180);
  EXPECT_EQ(detect["library_verdict"], "upright");
  EXPECT_TRUE(detect["reason"].is_null());
  // The decision's axis was never set here, and the object then has no axis key at all.
  EXPECT_FALSE(detect.contains("axis"));
  EXPECT_EQ(detect["first_row_disagreements"], 300);
  EXPECT_EQ(detect["last_row_disagreements"], 100);
  EXPECT_DOUBLE_EQ(detect["confidence"].get<double>(), 0.5);
  EXPECT_DOUBLE_EQ(detect["milliseconds"].get<double>(), 4.25);
  EXPECT_FALSE(detect.contains("action"));
  EXPECT_FALSE(detect.contains("warning"));
  // warning appears only while FileReport::warning is non-empty; it is cleared again so that the
  // fix object below carries none.
  file.warning = "damaged TIFF page chain after page 2: a loop";  // a damaged file's pages
  EXPECT_EQ(json::parse(page_json(file, page, false))["warning"], file.warning);
  file.warning.clear();

  // Setting an action is what adds action and output; note comes from FileReport::note.
  page.action = PageAction::kTurned;
  file.note = "re-encoded";
  json fix = json::parse(page_json(file, page, false));
  EXPECT_EQ(fix["action"], "turned");
  EXPECT_EQ(fix["output"], "out/p.tif");
  // out/p.tif is plain ASCII, so no output_bytes key is added for it.
  EXPECT_FALSE(fix.contains("output_bytes"));
  EXPECT_EQ(fix["note"], "re-encoded");

  // A verdict of none brings a reason, and with dry_run set the action reads "would keep" and the
  // empty output becomes null.
  page.decision.verdict = Verdict::kNone;
  page.decision.rotation = 0;
  page.decision.reason = NoDecisionReason::kCuesDisagree;
  page.action = PageAction::kKept;
  file.output.clear();
  file.note.clear();
  json dry = json::parse(page_json(file, page, true));
  EXPECT_EQ(dry["verdict"], "none");
  EXPECT_EQ(dry["reason"], "cues disagree");
  // library_verdict keeps its own value from earlier even though the verdict used is now none.
  EXPECT_EQ(dry["library_verdict"], "upright");
  EXPECT_EQ(dry["action"], "would keep");
  EXPECT_TRUE(dry["output"].is_null());
  EXPECT_EQ(dry["rotation"], 0);
}

// A page lying on its side: its verdict names the side its top lies on, its rotation the
// clockwise turn that makes it upright, and its axis how the lines were found.
TEST(PageJson, SidewaysPagesGiveTheirRotation) {
  struct Case {
    Verdict verdict;
    int rotation;
    const char* name;
  };
  // The rotation is the clockwise turn that makes the page upright: 90 for a page turned left, 270
  // for one turned right.
  const Case cases[] = {{Verdict::kTurnedLeft, 90, "turned-left"}, {Verdict::kTurnedRight, 270, "turned-right"}};
  for (const Case& c : cases) {
    FileReport file;
    file.input = "a.png";
    PageReport page;
    page.decision.verdict = c.verdict;
    page.decision.rotation = c.rotation;
    page.decision.axis = "columns (lines along the columns)";
    const json object = json::parse(page_json(file, page, false));
    EXPECT_EQ(object["verdict"], c.name);
    EXPECT_EQ(object["rotation"], c.rotation);
    EXPECT_EQ(object["axis"], "columns (lines along the columns)");
    // rfind from position 0 checks that the line starts with this prefix; the page was never set
    // and prints as 1.
    EXPECT_EQ(page_line(file, page, false).rfind(std::string("a.png\t1\t") + c.name + "\trotation=" +
                                                     std::to_string(c.rotation) + "\tF=", 0),
              0u);
    // verdict_rotation must give the same rotation the report carries for each sideways verdict.
    EXPECT_EQ(verdict_rotation(c.verdict), c.rotation);
  }
}

// A name that is not UTF-8 reads with U+FFFD in "file"; "file_bytes" gives each of its
// bytes, so that names differing only in their stray bytes stay apart.
TEST(PageJson, NamesThatAreNotUtf8AlsoGiveTheirBytes) {
  struct Case {
    std::string name;
    const char* bytes;  // null: no file_bytes
  };
  const Case cases[] = {
      {"plain.tif", nullptr},
      {"caf\xc3\xa9.tif", nullptr},
      {"caf\xe9.tif", "636166e92e746966"},
      {"caf\xe8.tif", "636166e82e746966"},
      {"cut\xe2\x82", "637574e282"},
      {"sur\xed\xa0\x80", "737572eda080"},
  };
  for (const Case& c : cases) {
    FileReport file;
    file.input = c.name;
    // The output name shares the input's bytes, so output_bytes is the hex of "out/" (6f75742f)
    // followed by the same digits as file_bytes.
    file.output = "out/" + c.name;
    PageReport page;
    page.action = PageAction::kTurned;
    const json object = json::parse(page_json(file, page, false));
    // file_error_json gets the same name handling as page_json, and it has an error key but no
    // verdict.
    const json error = json::parse(file_error_json(c.name, "No such file or directory"));
    EXPECT_EQ(error["error"], "No such file or directory");
    EXPECT_FALSE(error.contains("verdict"));
    if (c.bytes == nullptr) {
      EXPECT_FALSE(object.contains("file_bytes")) << c.name;
      EXPECT_FALSE(error.contains("file_bytes")) << c.name;
      EXPECT_EQ(object["file"], c.name);
      continue;
    }
    EXPECT_EQ(object["file_bytes"], c.bytes) << c.name;
    EXPECT_EQ(object["output_bytes"], "6f75742f" + std::string(c.bytes)) << c.name;
    EXPECT_EQ(error["file_bytes"], c.bytes) << c.name;
    // Both objects must replace the stray bytes in "file" the same way.
    EXPECT_EQ(error["file"], object["file"]);
  }
}

// decided_by is always there; Tesseract's answer only when the fallback was on, and null
// for a page it was not asked about or found nothing on.
TEST(PageJson, SaysWhatDecidedAndTesseractsAnswerOnlyWithTheFallback) {
  FileReport file;
  file.input = "p.tif";
  PageReport page;
  page.decision.verdict = Verdict::kUpright;
  page.decision.decided_by = DecidedBy::kModel;
  // With the fallback off, decided_by is still present but both tesseract keys are left out.
  json plain = json::parse(page_json(file, page, false));
  EXPECT_EQ(plain["decided_by"], "model");
  EXPECT_FALSE(plain.contains("tesseract_orientation"));
  EXPECT_FALSE(plain.contains("tesseract_confidence"));

  // With the fallback on but Tesseract not asked, both keys are present and null.
  page.decision.fallback = Fallback::kTesseract;
  json not_asked = json::parse(page_json(file, page, false));
  EXPECT_TRUE(not_asked["tesseract_orientation"].is_null());
  EXPECT_TRUE(not_asked["tesseract_confidence"].is_null());

  // Asked without an answer still gives null; only tesseract.answered below brings values.
  page.decision.tesseract_asked = true;  // but Tesseract found too little text
  json silent = json::parse(page_json(file, page, false));
  EXPECT_TRUE(silent["tesseract_orientation"].is_null());

  page.decision.verdict = Verdict::kUpsideDown;
  page.decision.decided_by = DecidedBy::kTesseract;
  page.decision.tesseract.answered = true;
  page.decision.tesseract.degrees = 180;
  page.decision.tesseract.confidence = 7.25;
  json decided = json::parse(page_json(file, page, false));
  EXPECT_EQ(decided["verdict"], "upside-down");
  EXPECT_EQ(decided["decided_by"], "tesseract");
  EXPECT_EQ(decided["tesseract_orientation"], 180);
  EXPECT_DOUBLE_EQ(decided["tesseract_confidence"].get<double>(), 7.25);
}

// Confidence is |first - last| / (first + last), and 0 when both are 0: 30 against 10 gives 20 /
// 40 = 0.5, and 0 against 7 gives 7 / 7 = 1.
TEST(DecisionConfidence, IsTheShareOfTheWinningMargin) {
  EXPECT_DOUBLE_EQ(decision_confidence(0, 0), 0.0);
  EXPECT_DOUBLE_EQ(decision_confidence(5, 5), 0.0);
  EXPECT_DOUBLE_EQ(decision_confidence(0, 7), 1.0);
  EXPECT_DOUBLE_EQ(decision_confidence(30, 10), 0.5);
  EXPECT_DOUBLE_EQ(decision_confidence(2147483647, 2147483647), 0.0);  // no overflow
  EXPECT_DOUBLE_EQ(decision_confidence(2147483647, 0), 1.0);
}

TEST(PageLine, NamesTheReasonAndTheAction) {
  FileReport file;
  file.input = "a.png";
  PageReport page;
  page.decision.verdict = Verdict::kNone;
  page.decision.reason = NoDecisionReason::kNoInk;
  // With nothing else set, the line shows F=0, L=0, confidence with three decimals and
  // milliseconds with one, and no action field, as for detect.
  EXPECT_EQ(page_line(file, page, false),
            "a.png\t1\tnone (no ink)\trotation=0\tF=0\tL=0\tconfidence=0.000\t0.0 ms\n");
  page.action = PageAction::kTurned;
  page.decision.verdict = Verdict::kUpsideDown;
  page.decision.rotation = 180;
  // With dry_run the same turned action prints as "would turn".
  EXPECT_NE(page_line(file, page, true).find("\tupside-down\trotation=180\twould turn\t"), std::string::npos);
  // A tab or a newline in the name would split the line into other fields or lines.
  file.input = "a\tb\nc.png";
  // The tab and the newline in the name come out as the two-character escapes \t and \n, so the
  // FILE field stays one field on one line.
  EXPECT_EQ(page_line(file, page, false).rfind("a\\tb\\nc.png\t1\tupside-down\trotation=180\tturned\t", 0), 0u);
}

}  // namespace
}  // namespace cli
