// What an input file holds, and why the tool cannot read it when no codec can.
#ifndef ORVANE_CLI_INPUT_FORMAT_H
#define ORVANE_CLI_INPUT_FORMAT_H

#include <cstdint>
#include <string>
#include <vector>

namespace cli {

// The format code of an input's bytes: the one its content names; failing that, the one
// its name's extension names for the formats that have no signature (TGA, WBMP; the codec
// then checks that the bytes hold together). Returns kFormatUnknown and sets *reason when
// neither tells: "not a readable PDF file: no PDF header" for a file named or begun like a
// PDF (the PDF reader takes real ones first), otherwise "not an image file of a known type".
int input_format(const std::string& path, const std::vector<uint8_t>& bytes, std::string* reason);

}  // namespace cli

#endif  // ORVANE_CLI_INPUT_FORMAT_H
