/*
 * Gives the popups of the two menus and the order of the tool bar buttons, as constant lists built
 * on first use. The items are command numbers looked up in the command table, with kMenuSeparator
 * marking separators.
 */
#include "commands.h"

namespace viewer {

const std::vector<PopupSpec>& menu_layout(int menu_id) {
  static const std::vector<PopupSpec> kNoDocument = {
      {"&File", {kCmdOpen, kMenuSeparator, kCmdRecentFileFirst, kMenuSeparator, kCmdExit}},
      {"&View", {kCmdViewToolbar, kCmdViewStatusBar}},
      {"&Help", {kCmdAbout}},
  };
  static const std::vector<PopupSpec> kDocument = {
      {"&File",
       {kCmdOpen, kCmdClose, kCmdSave, kCmdSaveAs, kMenuSeparator, kCmdRecentFileFirst,
        kMenuSeparator, kCmdExit}},
      {"&Edit", {kCmdCopy, kCmdPaste}},
      {"&View",
       {kCmdViewToolbar, kCmdViewStatusBar, kMenuSeparator, kCmdZoomFitPage, kCmdZoomFitWidth,
        kCmdZoomActualSize, kCmdZoomIn, kCmdZoomOut}},
      {"Color", {kCmdDecreaseColorDepth}},
      {"Page",
       {kCmdUpSideDownCorrection, kCmdFindOrientation, kMenuSeparator, kCmdPagePrevious,
        kCmdPageNext}},
      {"&Window", {kCmdWindowNew, kCmdWindowCascade, kCmdWindowTile, kCmdWindowArrange}},
      {"&Help", {kCmdAbout}},
  };
  // Any number other than kIdrDocument, kIdrMainFrame included, gets the menu without a document,
  // which lacks Close, Save, Edit, Window and the image commands.
  return menu_id == kIdrDocument ? kDocument : kNoDocument;
}

// Cut has a button but no handler in the command table, so by the table's rules it stays disabled.
const std::vector<int>& toolbar_layout() {
  static const std::vector<int> kLayout = {
      kCmdOpen,  kCmdSave,       kMenuSeparator, kCmdCut, kCmdCopy, kCmdPaste,
      kMenuSeparator, kCmdPrint, kMenuSeparator, kCmdZoomFitPage, kCmdZoomFitWidth,
      kCmdZoomActualSize, kCmdZoomIn, kCmdZoomOut, kMenuSeparator, kCmdAbout,
  };
  return kLayout;
}

}  // namespace viewer
