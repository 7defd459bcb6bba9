// File names in the tool's lines of text. A name may hold any byte but '/' and NUL: a tab
// or a newline in it would split a tab-separated result line or forge another one, and an
// escape sequence would drive the terminal. Results and error messages show such bytes
// escaped instead.
#ifndef ORVANE_CLI_LINE_ESCAPE_H
#define ORVANE_CLI_LINE_ESCAPE_H

#include <string>
#include <string_view>

namespace cli {

// text with a tab, newline and carriage return as \t, \n and \r, every other byte below
// 0x20 and DEL (0x7F) as \xHH (two lower-case hex digits), and a backslash as \\, so that
// the original bytes can be read back; every other byte, UTF-8 included, as it is.
std::string escape_control_bytes(std::string_view text);

// An error message line for standard error, newline included: "orvane: FILE: reason" with
// both parts escaped as above.
std::string error_line(std::string_view file, std::string_view reason);

}  // namespace cli

#endif  // ORVANE_CLI_LINE_ESCAPE_H
