// The table of commands: number, menu text, accelerators, tool bar icon, handler and
// enabling rule. Menus, tool bar and accelerators are built from it, and the main frame
// re-evaluates every rule when the active window or its document's image changes.
#ifndef ORVANE_VIEWER_COMMAND_TABLE_H
#define ORVANE_VIEWER_COMMAND_TABLE_H

#include <vector>

namespace viewer {

class CChildFrame;
class CKestrinApp;
class CKestrinDoc;
class CKestrinView;
class CMainFrame;

// Where a command goes: the active view, its document, its child frame, the main frame and
// the application. Any of the first three may be null.
struct CommandContext {
  CKestrinApp* app = nullptr;
  CMainFrame* frame = nullptr;
  CChildFrame* child = nullptr;
  CKestrinView* view = nullptr;
  CKestrinDoc* doc = nullptr;
};

using CommandHandler = void (*)(const CommandContext& context, int command);
using CommandRule = bool (*)(const CommandContext& context, int command);

struct CommandSpec {
  int id;
  const char* menu_text;    // text of its menu item ("\t" before the accelerator), or null
  const char* shortcuts;    // accelerators, ";" between several; null for none
  bool tool_bar_icon;       // has a tool bar button image
  CommandHandler handler;   // null: no handler, always disabled
  CommandRule enabled;      // null: enabled whenever it has a handler
  CommandRule checked;      // null: not a check item
};

const std::vector<CommandSpec>& command_table();

// The entry of command id (the recent-file commands share one entry each); null if none.
const CommandSpec* find_command(int id);

}  // namespace viewer

#endif  // ORVANE_VIEWER_COMMAND_TABLE_H
