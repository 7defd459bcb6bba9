/*
 * Checks escape_control_bytes on names with each kind of control byte, a backslash and non-ASCII
 * bytes, and that unescaping gives back the input; then checks the layout of error_line.
 */
#include "line_escape.h"

#include <gtest/gtest.h>

#include <string>

namespace cli {
namespace {

// Undoes escape_control_bytes, to show that no two names look alike once escaped.
std::string unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // A backslash at the very end is copied as it stands; escaped text never ends that way, since
    // every backslash it holds is followed by another character.
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char kind = text[++i];
    if (kind == 't') out += '\t';
    if (kind == 'n') out += '\n';
    if (kind == 'r') out += '\r';
    if (kind == '\\') out += '\\';
    if (kind == 'x') {
      // The two hex digits after \x give the byte, so "1b" gives 0x1b; i then steps past them.
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    }
  }
  return out;
}

TEST(EscapeControlBytes, ShowsEveryControlByteAndKeepsTheRest) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"plain scan.tif", "plain scan.tif"},
      {"tab\tname.tif", "tab\\tname.tif"},
      {"two\nlines.tif", "two\\nlines.tif"},
      {"dos\r.tif", "dos\\r.tif"},
      {"\x1b[31mred.tif", "\\x1b[31mred.tif"},
      {std::string("nul\0.tif", 8), "nul\\x00.tif"},
      {"bell\a del\x7f", "bell\\x07 del\\x7f"},
      {"back\\slash\\t.tif", "back\\\\slash\\\\t.tif"},  // not to be taken for a tab
      {"caf\xc3\xa9 \xff.tif", "caf\xc3\xa9 \xff.tif"},    // UTF-8 and other bytes kept
  };
  for (const Case& c : cases) {
    const std::string escaped = escape_control_bytes(c.in);
    EXPECT_EQ(escaped, c.out);
    // No byte that could split a line or start a terminal escape sequence may remain once the text
    // is escaped.
    EXPECT_EQ(escaped.find_first_of("\t\n\r\x1b"), std::string::npos) << c.out;
    EXPECT_EQ(unescape(escaped), c.in) << c.out;
  }
}

TEST(ErrorLine, EscapesTheFileAndTheReasonOnOneLine) {
  EXPECT_EQ(error_line("a\nb.tif", "the output c\td.tif would have another file type"),
            "orvane: a\\nb.tif: the output c\\td.tif would have another file type\n");
  EXPECT_EQ(error_line("scan.tif", "No such file or directory"),
            "orvane: scan.tif: No such file or directory\n");
}

}  // namespace
}  // namespace cli
