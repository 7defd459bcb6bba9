/*
 * Turns the argument list into a ParseResult: help text, a version line, an error, or Options
 * ready to run. The first word picks top-level help, the version or a command. The loop then reads
 * each later word as an option, an option's value or an input, and check_options judges the
 * finished combination for that command. Help and version return at once, so "fix --help" needs no
 * inputs. Help texts are templates whose placeholders help_for fills from the decision table, the
 * memory default and the Tesseract threshold.
 */
#include "command_line.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "memory_budget.h"
#include "page_decision.h"

#ifndef ORVANE_VERSION
// Used only when the build does not define the version, so "--version" then prints "orvane 0".
#define ORVANE_VERSION "0"
#endif

namespace cli {
namespace {

// Printed as it stands: it holds no placeholders, and it is also appended to the "no command"
// error.
const char kMainHelp[] =
    "Usage: orvane COMMAND [OPTIONS] FILE...\n"
    "Puts scanned document pages the right way up.\n"
    "\n"
    "Commands:\n"
    "  detect   report the orientation of every page (images, and scanned PDFs)\n"
    "  fix      write every page the right way up, losslessly\n"
    "  explain  draw a picture of why a page was (not) turned\n"
    "\n"
    "Run 'orvane COMMAND --help' for the options of a command.\n"
    "  -h, --help     show this help\n"
    "  -V, --version  show the version\n";

// A template, never printed raw: help_for replaces @DECISIONS@ and @FALLBACK@. The option
// descriptions start in column 24, which the fallback text's indent has to match.
const char kDetectHelp[] =
    "Usage: orvane detect [OPTIONS] FILE...\n"
    "Reports the orientation of every page (every page of a multi-page TIFF or of a PDF),\n"
    "one line a page: file, page, verdict (upright, turned-left, upside-down, turned-right,\n"
    "or none with its reason: no ink, no text line, tie, too few marks, cues disagree, axis\n"
    "unsure, vertical writing), rotation=DEGREES (the clockwise turn, 0, 90, 180 or 270,\n"
    "that makes the page upright; turned-left is content lying with its top at the left\n"
    "edge, fixed by 90, turned-right the other way, fixed by 270), the first-row and last-row\n"
    "disagreement counters F and L of the library's rule, the confidence of the decision\n"
    "used (0 to 1; for the library's rule |F - L| / (F + L)) and the time. With --json the\n"
    "library's own verdict (library_verdict) stands beside the verdict of the decision\n"
    "used.\n"
    "\n"
    "A PDF page is judged as a viewer shows it (its /Rotate and the placement of its image\n"
    "counted): from its one scanned image, decoded from its stream, or else rendered at\n"
    "150 dpi; --json says which (pdf_source: image or rendered).\n"
    "\n"
    "Options:\n"
    "  -r, --recursive       descend into folders (files of known image types and PDFs,\n"
    "                        hidden files skipped)\n"
    "      --force           read a PDF that qpdf could read only by repairing it\n"
    "      --json            one JSON object a page instead of a line, and one with an\n"
    "                        error for a file that gives no page\n"
    "  -j, --jobs N          files handled at once (default: the number of cores)\n"
    "      --decision NAME   how to decide: @DECISIONS@\n"
    "      --angles SET      the turns considered: all (default: 0, 90, 180 and 270, the\n"
    "                        text axis first, then up or down along it) or 180 (upright\n"
    "                        against upside down only); --decision library decides 180 only\n"
    "      --fallback NAME   a second opinion for the pages the decision leaves undecided:\n"
    "                        none (default) or tesseract@FALLBACK@\n"
    "  -q, --quiet           no progress bar and no summary\n"
    "  -h, --help            show this help\n"
    "\n"
    "With --json each page also says what decided it (decided_by: library, cues, model,\n"
    "letters, tesseract or none) and, with --fallback tesseract, Tesseract's answer:\n"
    "tesseract_orientation in degrees and tesseract_confidence (the page's; when that could\n"
    "decide, the weaker of it and the turned page's, 0 when the two part), null for a page\n"
    "it was not asked about or found too little text on.\n"
    "\n"
    "Exit status: 0 when every file was read, 1 when a file failed (or Tesseract is missing),\n"
    "2 for a usage error.\n";

// Also carries @MEMORY@, and its option descriptions start in column 26 rather than 24, which is
// why help_for indents the fallback text differently for fix.
const char kFixHelp[] =
    "Usage: orvane fix [OPTIONS] (-o OUT | -d DIR | --in-place | --dry-run) FILE...\n"
    "Writes every page the right way up. Format, bit depth, palette, resolution and\n"
    "compression are kept (a G4 TIFF page stays G4, a multi-page TIFF keeps its pages in\n"
    "order, each with its own verdict; a JPEG is turned without re-encoding when its size is a\n"
    "whole number of JPEG blocks). A file with no page to turn is copied byte for byte. A\n"
    "turned file is decoded again and checked before it is written (file type, pages in\n"
    "order, sizes, pixels): one that does not read back as written fails and replaces\n"
    "nothing. A damaged file (a TIFF whose pages or page chain do not read cleanly) fails\n"
    "and is not written. Every output goes to a temporary file renamed over the target when\n"
    "complete.\n"
    "The input is never modified without --in-place.\n"
    "\n"
    "A PDF is written again with only the /Rotate of each turned page changed (the page's\n"
    "rotation added): images, text, fonts, annotations and metadata stay as they are. The\n"
    "written copy is read back before it replaces anything: every page's rotation as meant,\n"
    "every image stream byte for byte as in the input. Refused, writing nothing: an\n"
    "encrypted PDF that needs a password; a signed PDF (turning would invalidate the\n"
    "signature) and a PDF qpdf could read only by repairing it, unless --force.\n"
    "\n"
    "Options:\n"
    "  -o, --output FILE       the output file (one input file only)\n"
    "  -d, --output-dir DIR    write each output to DIR under its own name (with -r, under\n"
    "                          its path below the folder given)\n"
    "      --in-place          replace each input file\n"
    "  -n, --dry-run           report what would be done, write nothing\n"
    "      --min-confidence X  turn only pages whose confidence reaches X (0 to 1;\n"
    "                          default 0: every page found upside down or turned)\n"
    "      --orientation-tag   JPEG and TIFF: turn a page by its Orientation tag alone\n"
    "                          (JPEG: 1, 6, 3 or 8; TIFF: half turns, 1 <-> 3), writing no\n"
    "                          pixels: the coded page stays byte for byte. Pages are always\n"
    "                          decided as shown, their Orientation applied\n"
    "  -r, --recursive         descend into folders\n"
    "      --force             turn the pages of a signed PDF, or of one qpdf repaired\n"
    "      --json              one JSON object a page instead of a line\n"
    "  -j, --jobs N            files handled at once (default: the number of cores)\n"
    "      --decision NAME     how to decide: @DECISIONS@\n"
    "      --angles SET        the turns considered: all (default: 0, 90, 180 and 270) or\n"
    "                          180 (upright against upside down only)\n"
    "      --fallback NAME     a second opinion for the pages the decision leaves undecided:\n"
    "                          none (default) or tesseract@FALLBACK@\n"
    "      --max-memory MIB    the memory one file may take (default @MEMORY@): a file\n"
    "                          larger than a quarter of it, or a page whose pixels\n"
    "                          would take more, fails with a message saying so\n"
    "  -q, --quiet             no progress bar and no summary\n"
    "  -h, --help              show this help\n"
    "\n"
    "Exit status: 0 when every file was handled, 1 when a file failed (or Tesseract is\n"
    "missing), 2 for a usage error.\n";

// Explain's options share detect's 24-column layout, so the same fallback indent serves both.
const char kExplainHelp[] =
    "Usage: orvane explain [OPTIONS] FILE -o PICTURE.png\n"
    "Draws the page with its components: those on the text lines that passed the spacing\n"
    "test in one colour a line, the others in grey, and the gaps between neighbouring\n"
    "letters that counted for the library's rule: red where their lower edges disagree (F,\n"
    "evidence for upside down), blue where their upper edges disagree (L, evidence for\n"
    "upright), magenta where both do. The core band of every line segment that the marks\n"
    "were weighed against is shaded pale yellow; the marks that counted are boxed: green\n"
    "above the band (evidence for upright), orange below it (evidence for upside down).\n"
    "A second line names the text axis chosen (lines along the rows or the columns, and\n"
    "how); a page whose lines run along the columns is drawn turned 90 degrees clockwise,\n"
    "as it was analysed.\n"
    "\n"
    "Options:\n"
    "  -o, --output PICTURE  the picture to write (PNG; never the input file itself)\n"
    "  -p, --page N          the page of a multi-page file or a PDF (default 1); a PDF\n"
    "                        page is drawn as displayed, from its image or rendered\n"
    "      --force           explain a PDF that qpdf could read only by repairing it\n"
    "      --json            report the decision as a JSON object\n"
    "      --decision NAME   how to decide: @DECISIONS@\n"
    "      --angles SET      the turns considered: all (default) or 180\n"
    "      --fallback NAME   a second opinion when the decision leaves the page undecided:\n"
    "                        none (default) or tesseract@FALLBACK@\n"
    "  -h, --help            show this help\n";

// kNone, and any value the switch does not list, falls through to the top-level help.
const char* help_template(Command command) {
  switch (command) {
    case Command::kDetect: return kDetectHelp;
    case Command::kFix: return kFixHelp;
    case Command::kExplain: return kExplainHelp;
    case Command::kNone: break;
  }
  return kMainHelp;
}

// The search resumes just past the inserted value, so a value that itself contained the
// placeholder would not be scanned again and the loop ends. For "@X@ and @X@" with value "ab", the
// first match at 0 becomes "ab", and the search restarts at 2, finding the second.
void replace_all(std::string* text, const std::string& placeholder, const std::string& value) {
  for (size_t at = text->find(placeholder); at != std::string::npos;
       at = text->find(placeholder, at + value.size())) {
    text->replace(at, placeholder.size(), value);
  }
}

// What --fallback tesseract does, with the measured threshold, indented as the option
// column of the help is (indent spaces).
std::string tesseract_fallback_help(size_t indent) {
  // snprintf truncates anything longer than the buffer, so the formatting can never write past the
  // 32 bytes. "%.2f" shows the threshold rounded to two decimals.
  char threshold[32];
  std::snprintf(threshold, sizeof threshold, "%.2f", kTesseractMinConfidence);
  // Each continuation line starts with a newline and the indent, so it lines up under the option's
  // description. The first piece follows "or tesseract" on the same line, which is why it begins
  // with ": ".
  const std::string pad = "\n" + std::string(indent, ' ');
  return ": such a page is handed to" + pad +
         "Tesseract's orientation detection (libtesseract5 and" + pad +
         "tesseract-ocr-osd, loaded only then); its answer of 0 or" + pad +
         "180 degrees decides the page when Tesseract reads the page" + pad +
         "turned by half a turn the same way and the weaker of its" + pad +
         "two confidences reaches " + threshold + " (measured on real scans: no" + pad +
         "wrong answer from there; 90 and 270 degrees decide" + pad +
         "nothing). Up to a second a page.";
}

// The command's help with the decision methods filled in from their table and the fallback
// with its threshold.
std::string help_for(Command command) {
  // The first entry of decision_methods() is labelled the default, so the help depends on the
  // table's order. A table of methods a and b gives "a (default), b".
  std::string names;
  for (const DecisionMethod& method : decision_methods()) {
    names += names.empty() ? std::string(method.name) + " (default)" : std::string(", ") + method.name;
  }
  std::string text = help_template(command);
  replace_all(&text, "@DECISIONS@", names);
  replace_all(&text, "@MEMORY@", std::to_string(kDefaultMemoryBudgetMib) + " MiB");
  // Top-level help has no placeholders, so all three replacements leave it unchanged.
  replace_all(&text, "@FALLBACK@", tesseract_fallback_help(command == Command::kFix ? 26 : 24));
  return text;
}

// from_chars takes no leading '+' or whitespace, and the whole text must be used. "12x" stops
// early and "99999999999" overflows; both give nullopt, and so does an empty text.
std::optional<int> parse_int(const std::string& text) {
  int value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

// The empty check matters: strtod on "" leaves end at the start, which is also the text's end, so
// "" would otherwise read as 0.0. strtod still skips leading whitespace and reads forms like "inf"
// and "nan". isfinite rejects the last two, so only finite numbers with nothing after them pass.
std::optional<double> parse_fraction(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

// Builds an error ParseResult; the options field stays default and is not meant to be used.
ParseResult error(std::string text) {
  ParseResult result;
  result.outcome = ParseOutcome::kError;
  result.text = std::move(text);
  return result;
}

// Checks the combination of options once every argument is read.
std::string check_options(const Options& o) {
  // Returns the first problem found, or an empty string when the combination is accepted. The
  // order of the checks decides which message the user sees.
  if (o.inputs.empty()) return "no input file";
  // Names are checked only here, after parsing, so when an option is given several times the last
  // value is the one judged. The default name held in Options must also be in the table.
  if (find_decision_method(o.decision) == nullptr) {
    return "unknown decision '" + o.decision + "'";
  }
  // The looked-up fallback and angles values are thrown away; only whether the name is known
  // counts here.
  Fallback fallback = Fallback::kNone;
  if (!find_fallback(o.fallback, &fallback)) {
    return "unknown fallback '" + o.fallback + "' (none or tesseract)";
  }
  Angles angles = Angles::kAll;
  if (!find_angles(o.angles, &angles)) return "unknown angles '" + o.angles + "' (all or 180)";
  if (o.command == Command::kExplain) {
    if (o.inputs.size() != 1) return "explain takes one file";
    if (o.output_file.empty()) return "explain needs -o PICTURE.png";
    // Only these fields are compared for explain. Any flag not tested here passes through to the
    // explain command unchecked.
    if (o.recursive || o.in_place || !o.output_dir.empty() || o.dry_run || o.orientation_tag) {
      return "explain takes only -o, --page, --json, --decision, --angles and --fallback";
    }
    return "";
  }
  if (o.command == Command::kDetect) {
    // Comparing against 0.0 and 1 means an explicit value equal to those, such as "--page 1", is
    // not refused.
    if (!o.output_file.empty() || !o.output_dir.empty() || o.in_place || o.dry_run ||
        o.min_confidence != 0.0 || o.page != 1 || o.orientation_tag) {
      return "detect writes nothing: -o, -d, --in-place, --dry-run, --min-confidence, "
             "--orientation-tag and --page belong to other commands";
    }
    return "";
  }
  // Counting the target options allows --dry-run alone or beside one target. Two targets together
  // are refused whatever else is given.
  const int targets = (o.output_file.empty() ? 0 : 1) + (o.output_dir.empty() ? 0 : 1) +
                      (o.in_place ? 1 : 0);
  if (targets > 1) return "give only one of -o, -d and --in-place";
  if (targets == 0 && !o.dry_run) return "fix needs -o OUT, -d DIR, --in-place or --dry-run";
  // -r is refused with -o even for a single input, because one folder can expand into many files.
  if (!o.output_file.empty() && (o.inputs.size() != 1 || o.recursive)) {
    return "-o takes one input file; use -d DIR for several";
  }
  // parse_fraction has already ruled out NaN, so these two comparisons are enough to keep the
  // value within 0 to 1.
  if (o.min_confidence < 0.0 || o.min_confidence > 1.0) {
    return "--min-confidence must be between 0 and 1";
  }
  // Reached only for fix, since explain and detect returned above.
  if (o.page != 1) return "--page belongs to explain";
  return "";
}

}  // namespace

ParseResult parse_command_line(const std::vector<std::string>& args) {
  ParseResult result;
  Options& o = result.options;
  // An empty list is an error, not help, so the caller reports it as a usage error.
  if (args.empty()) return error(std::string("no command\n") + kMainHelp);

  size_t i = 0;
  const std::string& first = args[0];
  // "help fix" parses ["fix", "--help"] and returns fix's help. If the second word is not a
  // command, that inner parse is an error, and top-level help is returned instead.
  if (first == "-h" || first == "--help" || first == "help") {
    result.outcome = ParseOutcome::kHelp;
    result.text = kMainHelp;
    if (first == "help" && args.size() > 1) {
      ParseResult inner = parse_command_line({args[1], "--help"});
      if (inner.outcome == ParseOutcome::kHelp) return inner;
    }
    return result;
  }
  if (first == "-V" || first == "--version") {
    result.outcome = ParseOutcome::kVersion;
    result.text = std::string("orvane ") + ORVANE_VERSION + "\n";
    return result;
  }
  if (first == "detect") {
    o.command = Command::kDetect;
  } else if (first == "fix") {
    o.command = Command::kFix;
  } else if (first == "explain") {
    o.command = Command::kExplain;
  } else {
    return error("unknown command '" + first + "' (try 'orvane --help')");
  }
  ++i;

  // Set by "--": every later word is an input, even if it starts with '-'.
  bool options_done = false;
  for (; i < args.size(); ++i) {
    std::string arg = args[i];
    // A lone "-", or any word not starting with '-', is taken as an input file.
    if (options_done || arg.size() < 2 || arg[0] != '-') {
      o.inputs.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_done = true;
      continue;
    }
    // Split --name=value and the short forms -jN, -oFILE.
    std::optional<std::string> attached;
    // A long option is split at its first '=', so "--output=a=b.tif" gives "--output" with value
    // "a=b.tif". A short option keeps only its first two characters: "-j4" becomes "-j" with "4".
    if (arg.rfind("--", 0) == 0) {
      const size_t eq = arg.find('=');
      if (eq != std::string::npos) {
        attached = arg.substr(eq + 1);
        arg = arg.substr(0, eq);
      }
    } else if (arg.size() > 2) {
      attached = arg.substr(2);
      arg = arg.substr(0, 2);
    }
    // An attached value wins; otherwise the next argument is consumed, and i moves past it so the
    // loop does not read it as an input. It returns false when nothing follows. "--output=" yields
    // an empty value, which -o and -d then refuse.
    auto value = [&](std::string* out) -> bool {
      if (attached) {
        *out = *attached;
        return true;
      }
      if (i + 1 >= args.size()) return false;
      *out = args[++i];
      return true;
    };
    // Boolean options refuse an attached value, so "--json=1" and bundled flags such as "-rq" fall
    // through to the unknown-option error.
    auto flag = [&]() -> bool { return !attached.has_value(); };
    std::string text;

    // Returns at once with the command's help, ignoring every later argument and skipping
    // check_options.
    if (arg == "-h" || arg == "--help") {
      result.outcome = ParseOutcome::kHelp;
      result.text = help_for(o.command);
      return result;
    } else if (arg == "-V" || arg == "--version") {
      result.outcome = ParseOutcome::kVersion;
      result.text = std::string("orvane ") + ORVANE_VERSION + "\n";
      return result;
    } else if ((arg == "-r" || arg == "--recursive") && flag()) {
      o.recursive = true;
    } else if (arg == "--json" && flag()) {
      o.json = true;
    } else if ((arg == "-q" || arg == "--quiet") && flag()) {
      o.quiet = true;
    } else if (arg == "--in-place" && flag()) {
      o.in_place = true;
    } else if (arg == "--force" && flag()) {
      o.force = true;
    } else if ((arg == "-n" || arg == "--dry-run") && flag()) {
      o.dry_run = true;
    } else if (arg == "--orientation-tag" && flag()) {
      o.orientation_tag = true;
    } else if (arg == "-j" || arg == "--jobs") {
      if (!value(&text)) return error(arg + " needs a number");
      const std::optional<int> jobs = parse_int(text);
      // The number must be a whole number from 1 to 1024; "0", "-2" and "4.5" are all refused.
      if (!jobs || *jobs < 1 || *jobs > 1024) return error("bad number of jobs '" + text + "'");
      o.jobs = *jobs;
    } else if (arg == "-o" || arg == "--output") {
      // Giving -o again overwrites the earlier value: the last one wins. The same holds for -d and
      // the other valued options.
      if (!value(&o.output_file) || o.output_file.empty()) return error(arg + " needs a file");
    } else if (arg == "-d" || arg == "--output-dir") {
      if (!value(&o.output_dir) || o.output_dir.empty()) return error(arg + " needs a folder");
    } else if (arg == "--min-confidence") {
      if (!value(&text)) return error(arg + " needs a number");
      const std::optional<double> x = parse_fraction(text);
      if (!x) return error("bad confidence '" + text + "'");
      o.min_confidence = *x;
    } else if (arg == "-p" || arg == "--page") {
      if (!value(&text)) return error(arg + " needs a number");
      const std::optional<int> page = parse_int(text);
      if (!page || *page < 1) return error("bad page number '" + text + "'");
      o.page = *page;
    } else if (arg == "--max-memory") {
      if (!value(&text)) return error(arg + " needs a number of MiB");
      const std::optional<int> mib = parse_int(text);
      // Only a lower bound is enforced here; any int at or above kMinMemoryBudgetMib is stored.
      if (!mib || *mib < kMinMemoryBudgetMib) {
        return error("bad memory budget '" + text + "' (at least " +
                     std::to_string(kMinMemoryBudgetMib) + " MiB)");
      }
      o.max_memory_mib = *mib;
    } else if (arg == "--decision") {
      // The name is stored without a check, and check_options validates it once all arguments are
      // read. This also applies to --fallback and --angles.
      if (!value(&o.decision)) return error(arg + " needs a name");
    } else if (arg == "--fallback") {
      if (!value(&o.fallback)) return error(arg + " needs a name");
    } else if (arg == "--angles") {
      if (!value(&o.angles)) return error(arg + " needs all or 180");
    } else {
      // Quotes args[i], the argument as typed, because arg may have been cut at '=' or after two
      // characters.
      return error("unknown option '" + args[i] + "' (try 'orvane " + first + " --help')");
    }
  }

  // The options are judged only after every argument is read, so their order on the command line
  // never matters to these checks.
  const std::string problem = check_options(o);
  if (!problem.empty()) return error(problem);
  result.outcome = ParseOutcome::kRun;
  return result;
}

}  // namespace cli
