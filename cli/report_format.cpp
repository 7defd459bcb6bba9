/*
 * Turns page decisions into the tool's two output forms: one tab-separated line per page, and one
 * JSON object per page, plus a JSON object for a file that failed. Names and messages pass through
 * json_string, which copies well-formed UTF-8 as it is and escapes quotes, backslashes and control
 * bytes. A file or output name that is not valid UTF-8 also gets its raw bytes in hex beside it.
 * Every line or object returned ends in a newline.
 */
#include "report_format.h"

#include <cstdint>
#include <cstdio>

#include "line_escape.h"

namespace cli {
namespace {

// Length of the valid UTF-8 sequence at text[i], or 0 when it is not one.
size_t utf8_sequence_length(std::string_view text, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
  const uint8_t lead = byte(i);
  size_t length = 0;
  uint32_t code = 0;
  if (lead < 0x80) return 1;
  // Lead bytes C0 and C1 could only start overlong two-byte forms and are refused here, as are F5
  // and above, which would go past U+10FFFF.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text counts as invalid.
  if (i + length > text.size()) return 0;
  for (size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(i + k) & 0x3F);
  }
  // Overlong forms are found from the decoded value: E0 80 80 decodes to 0, below 0x800, and is
  // refused. Surrogates and values past U+10FFFF are refused too.
  const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
  const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
  if (overlong || surrogate || code > 0x10FFFF) return 0;
  return length;
}

// Every position must start a valid sequence; empty text is valid.
bool valid_utf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const size_t length = utf8_sequence_length(text, i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

// "key": the name, and for a name that is not valid UTF-8 (whose string has U+FFFD in
// place of its stray bytes) "key_bytes": every byte of the name in hex, which names the file.
std::string name_fields(const char* key, std::string_view name) {
  std::string out = std::string("\"") + key + "\": " + json_string(name);
  if (valid_utf8(name)) return out;
  // The two bytes 61 FF give "key": "a" followed by a U+FFFD escape, then "key_bytes": "61ff".
  out += std::string(", \"") + key + "_bytes\": \"";
  for (const char c : name) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned>(static_cast<uint8_t>(c)));
    out += hex;
  }
  return out + "\"";
}

std::string number(double value, int decimals) {
  char buffer[64];
  // Fixed decimals: 0.5 with 3 decimals gives 0.500.
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  return buffer;
}

}  // namespace

std::string json_string(std::string_view text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size();) {
    const char c = text[i];
    const size_t length = utf8_sequence_length(text, i);
    // Each invalid byte becomes one U+FFFD escape and the scan moves on by one byte, so two stray
    // bytes give two escapes.
    if (length == 0) {
      out += "\\ufffd";
      ++i;
      continue;
    }
    // Multibyte characters are copied raw, not escaped, so the output stays UTF-8.
    if (length > 1) {
      out.append(text.substr(i, length));
      i += length;
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<uint8_t>(c) < 0x20 || c == 0x7F) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
          out += escape;
        } else {
          out += c;
        }
    }
    ++i;
  }
  out += '"';
  return out;
}

// kReported has no action word and gives an empty string; both formatters print the word only for
// the other actions.
const char* action_name(PageAction action, bool dry_run) {
  switch (action) {
    case PageAction::kTurned: return dry_run ? "would turn" : "turned";
    case PageAction::kKept: return dry_run ? "would keep" : "kept";
    case PageAction::kReported: break;
  }
  return "";
}

std::string page_line(const FileReport& file, const PageReport& page, bool dry_run) {
  const PageDecision& d = page.decision;
  std::string line = escape_control_bytes(file.input);
  line += '\t';
  line += std::to_string(page.page);
  line += '\t';
  line += verdict_name(d.verdict);
  // Only a none verdict carries its reason, in parentheses.
  if (d.verdict == Verdict::kNone) {
    line += " (";
    line += reason_name(d.reason);
    line += ')';
  }
  line += "\trotation=";
  line += std::to_string(d.rotation);
  if (page.action != PageAction::kReported) {
    line += '\t';
    line += action_name(page.action, dry_run);
  }
  line += "\tF=";
  line += std::to_string(d.first_row_disagreements);
  line += "\tL=";
  line += std::to_string(d.last_row_disagreements);
  line += "\tconfidence=";
  line += number(d.confidence, 3);
  line += '\t';
  line += number(d.milliseconds, 1);
  line += " ms";
  // The file's note is shown only on pages that were turned.
  if (!file.note.empty() && page.action == PageAction::kTurned) {
    line += "\t(";
    line += file.note;
    line += ')';
  }
  line += '\n';
  return line;
}

std::string page_json(const FileReport& file, const PageReport& page, bool dry_run) {
  const PageDecision& d = page.decision;
  std::string out = "{" + name_fields("file", file.input);
  out += ", \"page\": " + std::to_string(page.page);
  out += ", \"verdict\": " + json_string(verdict_name(d.verdict));
  out += ", \"rotation\": " + std::to_string(d.rotation);
  out += ", \"library_verdict\": " + json_string(verdict_name(d.library_verdict));
  out += ", \"reason\": ";
  // The reason is null unless the verdict is none, so the field is always present.
  out += d.verdict == Verdict::kNone ? json_string(reason_name(d.reason)) : "null";
  out += ", \"first_row_disagreements\": " + std::to_string(d.first_row_disagreements);
  out += ", \"last_row_disagreements\": " + std::to_string(d.last_row_disagreements);
  out += ", \"confidence\": " + number(d.confidence, 4);
  out += ", \"milliseconds\": " + number(d.milliseconds, 3);
  out += ", \"decided_by\": " + json_string(decided_by_name(d.decided_by));
  if (!d.axis.empty()) out += ", \"axis\": " + json_string(d.axis);
  if (!page.pdf_source.empty()) out += ", \"pdf_source\": " + json_string(page.pdf_source);
  // The Tesseract fields appear only when Tesseract was the fallback, and they are null when it
  // was not asked or gave no answer.
  if (d.fallback == Fallback::kTesseract) {
    const bool answered = d.tesseract_asked && d.tesseract.answered;
    out += ", \"tesseract_orientation\": ";
    out += answered ? std::to_string(d.tesseract.degrees) : "null";
    out += ", \"tesseract_confidence\": ";
    out += answered ? number(d.tesseract.confidence, 2) : "null";
  }
  if (!file.warning.empty()) out += ", \"warning\": " + json_string(file.warning);
  if (page.action != PageAction::kReported) {
    out += ", \"action\": " + json_string(action_name(page.action, dry_run));
    out += ", ";
    // When there is no output file, null takes the place of the output name fields.
    out += file.output.empty() ? "\"output\": null" : name_fields("output", file.output);
    if (!file.note.empty()) out += ", \"note\": " + json_string(file.note);
  }
  out += "}\n";
  return out;
}

// For a file that could not be processed: the same file name fields as a page object, followed by
// the error.
std::string file_error_json(std::string_view file, std::string_view error) {
  return "{" + name_fields("file", file) + ", \"error\": " + json_string(error) + "}\n";
}

}  // namespace cli
