/*
 * Escapes control bytes so that a file name or a reason can neither split nor forge a line of
 * output, and builds the standard-error line from both.
 */
#include "line_escape.h"

#include <cstdint>
#include <cstdio>

namespace cli {

std::string escape_control_bytes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // Compared as unsigned, so that bytes of 0x80 and up, UTF-8 included, are kept rather than
    // escaped as if below 0x20.
    const auto byte = static_cast<uint8_t>(c);
    switch (c) {
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\\': out += "\\\\"; break;
      default:
        if (byte < 0x20 || byte == 0x7F) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned>(byte));
          out += escape;
        } else {
          out += c;
        }
    }
  }
  return out;
}

std::string error_line(std::string_view file, std::string_view reason) {
  return "orvane: " + escape_control_bytes(file) + ": " + escape_control_bytes(reason) + "\n";
}

}  // namespace cli
