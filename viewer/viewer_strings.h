// The viewer's string table: the program's own strings and the standard prompts, tool tips
// and indicator texts of the commands it uses, by string number.
#ifndef ORVANE_VIEWER_VIEWER_STRINGS_H
#define ORVANE_VIEWER_VIEWER_STRINGS_H

#include <QString>

namespace viewer {

// The whole text of string number id; empty when the table has none.
QString load_string(int id);

// A command's string is "prompt\ntool tip": the status bar prompt and the tool tip.
QString command_prompt(int id);
QString command_tip(int id);

// Field index of the document string (string 129): "\nOrvaneDEMO\nOrvaneDEMO\n\n\n...".
enum DocStringIndex { kDocWindowTitle = 0, kDocName = 1, kDocFileNewName = 2 };
QString document_string(int index);

}  // namespace viewer

#endif  // ORVANE_VIEWER_VIEWER_STRINGS_H
