// Command numbers, string numbers and resource numbers of the viewer, and the layout of its
// two menus. The numbers are the ones users and scripts know from the menus, accelerators and
// tool bar; keep them stable.
#ifndef ORVANE_VIEWER_COMMANDS_H
#define ORVANE_VIEWER_COMMANDS_H

#include <vector>

namespace viewer {

// Commands.
enum CommandId : int {
  kCmdNew = 57600,
  kCmdOpen = 57601,
  kCmdClose = 57602,
  kCmdSave = 57603,
  kCmdSaveAs = 57604,
  kCmdPrintSetup = 57606,
  kCmdPrint = 57607,
  kCmdPrintDirect = 57608,
  kCmdPrintPreview = 57609,
  kCmdRecentFileFirst = 57616,  // the recent-file entries follow in order
  kCmdRecentFileLast = 57631,
  kCmdCopy = 57634,
  kCmdCut = 57635,
  kCmdPaste = 57637,
  kCmdUndo = 57643,
  kCmdWindowNew = 57648,
  kCmdWindowArrange = 57649,
  kCmdWindowCascade = 57650,
  kCmdWindowTile = 57651,
  kCmdAbout = 57664,
  kCmdExit = 57665,
  kCmdNextPane = 57680,
  kCmdPreviousPane = 57681,
  kCmdViewToolbar = 59392,
  kCmdViewStatusBar = 59393,
  kCmdDecreaseColorDepth = 32777,
  kCmdUpSideDownCorrection = 32778,
  // Added beside the original commands, numbered on from them.
  kCmdFindOrientation = 32779,  // the tool's combined decision, for pages of every script
  kCmdZoomFitPage = 32780,
  kCmdZoomFitWidth = 32781,
  kCmdZoomActualSize = 32782,   // 100 %
  kCmdZoomIn = 32783,
  kCmdZoomOut = 32784,
  kCmdPagePrevious = 32785,     // the pages of a multi-page file
  kCmdPageNext = 32786,
  kCmdWindowMore = 32787,       // "More Windows...": every window in a list
};

// Resources.
enum ResourceId : int {
  kIdrMainFrame = 128,     // menu shown with no document, tool bar, accelerators, main title
  kIdrDocument = 129,      // menu shown while a document is open, the document string
  kIddAboutBox = 100,
  kIdsApplicationTitle = 57344,
  kIdsIdleMessage = 57345,  // "Ready"
  kIdIndicatorCaps = 59137,
  kIdIndicatorNum = 59138,
  kIdIndicatorScroll = 59139,
  kIdToolBar = 59392,
  kIdStatusBar = 59393,
};

// How many windows the Window menu lists; with more, "More Windows..." lists them all.
constexpr int kWindowListLength = 9;

// How many files the recent-file list keeps.
constexpr int kRecentFileCount = 4;

// Hint passed with a view update: the document's image was replaced and the view re-fits.
constexpr int kHintImageReplaced = 1025;
// Hint passed with a view update: another page of the same file is shown; the window keeps its
// size and zoom, and the view goes back to the page's top-left corner.
constexpr int kHintPageChanged = 1026;

// An item of a menu: a command number, kMenuSeparator, or kCmdRecentFileFirst standing for
// the recent-file block (a grayed "Recent File" placeholder while the list is empty).
constexpr int kMenuSeparator = 0;

struct PopupSpec {
  const char* title;
  std::vector<int> items;
};

// Menu 128 (no document open) or 129 (a document open).
const std::vector<PopupSpec>& menu_layout(int menu_id);

// Tool bar 128, left to right; kMenuSeparator is a separator.
const std::vector<int>& toolbar_layout();

}  // namespace viewer

#endif  // ORVANE_VIEWER_COMMANDS_H
