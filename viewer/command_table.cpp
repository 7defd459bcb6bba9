/*
 * Binds each command number to its menu text, accelerators, tool bar flag, handler and enabling
 * and check rules. Every rule and handler is a plain function of the CommandContext and the
 * command number, so one function can serve several entries, as the recent-file handler and
 * zoom_is do. The table is built once on first use and lives until exit, and find_command looks
 * entries up in it by number.
 */
#include "command_table.h"

#include "child_frame.h"
#include "commands.h"
#include "kestrin_app.h"
#include "kestrin_doc.h"
#include "kestrin_view.h"
#include "main_frame.h"

namespace viewer {
namespace {

// Enabling rules.
bool has_document(const CommandContext& c, int) { return c.doc != nullptr; }
bool has_view(const CommandContext& c, int) { return c.view != nullptr; }
bool has_child(const CommandContext& c, int) { return c.child != nullptr; }
// The document decides whether its image can lose depth; the rule adds only the null check.
bool image_not_one_bit(const CommandContext& c, int) {
  return c.doc != nullptr && c.doc->can_decrease_color_depth();
}
bool image_one_bit(const CommandContext& c, int) { return c.doc != nullptr && c.doc->can_correct_page(); }
bool has_image(const CommandContext& c, int) { return c.doc != nullptr && c.doc->has_image(); }
// Turns the number into a 0-based slot and enables it when the list holds that many files:
// kCmdRecentFileFirst + 2 (57618) is slot 2, enabled with three or more files. It reads c.app, so
// the context needs an application even when no document is open.
bool recent_file_exists(const CommandContext& c, int id) {
  return id - kCmdRecentFileFirst < c.app->recent_files().size();
}
// Only the view is tested before the document is read, so a context with a view is expected to
// carry that view's document too.
bool view_has_image(const CommandContext& c, int) { return c.view != nullptr && c.doc->has_image(); }
// Passes 0 because view_has_image ignores the number; the image test comes first, so can_zoom_in
// is asked only of a view that shows an image.
bool view_can_zoom_in(const CommandContext& c, int) { return view_has_image(c, 0) && c.view->can_zoom_in(); }
bool view_can_zoom_out(const CommandContext& c, int) { return view_has_image(c, 0) && c.view->can_zoom_out(); }
// Check rule shared by the three zoom entries; the number picks the mode. Any other number, in the
// table only kCmdZoomActualSize, is checked only in fixed mode at exactly 1.0, so a fixed zoom of
// 1.25, or a fit mode that happens to land on 1.0, shows no check.
bool zoom_is(const CommandContext& c, int id) {
  if (c.view == nullptr) return false;
  switch (id) {
    case kCmdZoomFitPage: return c.view->zoom_mode() == ZoomMode::kFitPage;
    case kCmdZoomFitWidth: return c.view->zoom_mode() == ZoomMode::kFitWidth;
    default: return c.view->zoom_mode() == ZoomMode::kFixed && c.view->zoom() == 1.0;
  }
}
bool has_previous_page(const CommandContext& c, int) { return c.doc != nullptr && c.doc->page_index() > 0; }
// With 3 pages the last index is 2, and 2 + 1 < 3 fails, so Next Page is disabled there.
bool has_next_page(const CommandContext& c, int) {
  return c.doc != nullptr && c.doc->page_index() + 1 < c.doc->page_count();
}
// Reads c.frame, which every context is expected to carry; with 10 windows and a list of 9 the
// More Windows entry is enabled.
bool more_windows_than_listed(const CommandContext& c, int) { return c.frame->window_count() > kWindowListLength; }
// These two serve as check rules: their entries have no enabling rule, so they stay enabled while
// the check follows the bar's visibility.
bool tool_bar_shown(const CommandContext& c, int) { return c.frame->tool_bar_visible(); }
bool status_bar_shown(const CommandContext& c, int) { return c.frame->status_bar_visible(); }

// Handlers.
void app_new(const CommandContext& c, int) { c.app->on_file_new(); }
void app_open(const CommandContext& c, int) { c.app->on_file_open(); }
void app_print_setup(const CommandContext& c, int) { c.app->on_file_print_setup(); }
// Same 0-based slot as recent_file_exists: kCmdRecentFileFirst + 1 opens the second file in the
// list.
void app_recent_file(const CommandContext& c, int id) { c.app->on_open_recent_file(id - kCmdRecentFileFirst); }
void app_about(const CommandContext& c, int) { c.app->on_app_about(); }
// Exit closes the main frame instead of calling the application, so the frame's own close handling
// runs.
void app_exit(const CommandContext& c, int) { c.frame->close(); }
void doc_close(const CommandContext& c, int) { c.doc->on_file_close(); }
void doc_save(const CommandContext& c, int) { c.doc->on_file_save(); }
void doc_save_as(const CommandContext& c, int) { c.doc->on_file_save_as(); }
void doc_decrease(const CommandContext& c, int) { c.doc->on_decrease_color_depth(); }
void doc_correct(const CommandContext& c, int) { c.doc->on_up_side_down_correction(); }
void doc_find_orientation(const CommandContext& c, int) { c.doc->on_find_orientation(); }
void view_print(const CommandContext& c, int) { c.view->on_file_print(); }
void view_print_direct(const CommandContext& c, int) { c.view->on_file_print_direct(); }
void view_print_preview(const CommandContext& c, int) { c.view->on_file_print_preview(); }
void view_fit_page(const CommandContext& c, int) { c.view->set_zoom_mode(ZoomMode::kFitPage); }
void view_fit_width(const CommandContext& c, int) { c.view->set_zoom_mode(ZoomMode::kFitWidth); }
void view_actual_size(const CommandContext& c, int) { c.view->set_zoom(1.0); }
void view_zoom_in(const CommandContext& c, int) { c.view->zoom_in(); }
void view_zoom_out(const CommandContext& c, int) { c.view->zoom_out(); }
// The table pairs these with has_previous_page and has_next_page, which keep the target index
// within 0 to page_count - 1.
void doc_previous_page(const CommandContext& c, int) { c.doc->go_to_page(c.doc->page_index() - 1); }
void doc_next_page(const CommandContext& c, int) { c.doc->go_to_page(c.doc->page_index() + 1); }
void frame_window_new(const CommandContext& c, int) { c.frame->on_window_new(); }
void frame_cascade(const CommandContext& c, int) { c.frame->on_window_cascade(); }
void frame_more_windows(const CommandContext& c, int) { c.frame->on_window_more(); }
void frame_tile(const CommandContext& c, int) { c.frame->on_window_tile(); }
void frame_arrange(const CommandContext& c, int) { c.frame->on_window_arrange(); }
void frame_tool_bar(const CommandContext& c, int) { c.frame->on_view_tool_bar(); }
void frame_status_bar(const CommandContext& c, int) { c.frame->on_view_status_bar(); }
// The child frames have no panes to switch between.
void no_pane(const CommandContext&, int) {}

}  // namespace

// Built once on the first call and kept until exit, so pointers from find_command stay valid.
// Copy, Cut, Paste, Undo and Next Pane have no handler and so stay disabled; Previous Pane gets
// the empty no_pane and counts as enabled. The recent-file entries stop at kCmdRecentFileFirst +
// 3, one per kRecentFileCount slot.
const std::vector<CommandSpec>& command_table() {
  static const std::vector<CommandSpec> kTable = {
      // id, menu text, accelerators, icon, handler, enabled, checked
      {kCmdNew, nullptr, "Ctrl+N", false, app_new, nullptr, nullptr},
      {kCmdOpen, "&Open...\tCtrl+O", "Ctrl+O", true, app_open, nullptr, nullptr},
      {kCmdClose, "&Close", nullptr, false, doc_close, has_document, nullptr},
      {kCmdSave, "&Save\tCtrl+S", "Ctrl+S", true, doc_save, has_document, nullptr},
      {kCmdSaveAs, "Save &As...", nullptr, false, doc_save_as, has_document, nullptr},
      {kCmdPrintSetup, nullptr, nullptr, false, app_print_setup, nullptr, nullptr},
      {kCmdPrint, nullptr, "Ctrl+P", true, view_print, has_view, nullptr},
      {kCmdPrintDirect, nullptr, nullptr, false, view_print_direct, has_view, nullptr},
      {kCmdPrintPreview, nullptr, nullptr, false, view_print_preview, has_view, nullptr},
      {kCmdRecentFileFirst + 0, nullptr, nullptr, false, app_recent_file, recent_file_exists, nullptr},
      {kCmdRecentFileFirst + 1, nullptr, nullptr, false, app_recent_file, recent_file_exists, nullptr},
      {kCmdRecentFileFirst + 2, nullptr, nullptr, false, app_recent_file, recent_file_exists, nullptr},
      {kCmdRecentFileFirst + 3, nullptr, nullptr, false, app_recent_file, recent_file_exists, nullptr},
      {kCmdCopy, "&Copy\tCtrl+C", "Ctrl+C;Ctrl+Ins", true, nullptr, nullptr, nullptr},
      {kCmdCut, nullptr, "Ctrl+X;Shift+Del", true, nullptr, nullptr, nullptr},
      {kCmdPaste, "&Paste\tCtrl+V", "Ctrl+V;Shift+Ins", true, nullptr, nullptr, nullptr},
      {kCmdUndo, nullptr, "Ctrl+Z;Alt+Backspace", false, nullptr, nullptr, nullptr},
      {kCmdWindowNew, "&New Window", nullptr, false, frame_window_new, has_child, nullptr},
      {kCmdWindowCascade, "&Cascade", nullptr, false, frame_cascade, has_child, nullptr},
      {kCmdWindowTile, "&Tile", nullptr, false, frame_tile, has_child, nullptr},
      {kCmdWindowArrange, "&Arrange Icons", nullptr, false, frame_arrange, has_child, nullptr},
      // Shown after the Window menu's list when that list cannot hold every window.
      {kCmdWindowMore, "&More Windows...", nullptr, false, frame_more_windows, more_windows_than_listed, nullptr},
      {kCmdAbout, "&About Orvane...", nullptr, true, app_about, nullptr, nullptr},
      {kCmdExit, "E&xit", nullptr, false, app_exit, nullptr, nullptr},
      {kCmdNextPane, nullptr, "F6", false, nullptr, nullptr, nullptr},
      {kCmdPreviousPane, nullptr, "Shift+F6", false, no_pane, nullptr, nullptr},
      {kCmdViewToolbar, "&Toolbar", nullptr, false, frame_tool_bar, nullptr, tool_bar_shown},
      {kCmdViewStatusBar, "&Status Bar", nullptr, false, frame_status_bar, nullptr, status_bar_shown},
      {kCmdDecreaseColorDepth, "Decrease Color Depth", nullptr, false, doc_decrease, image_not_one_bit, nullptr},
      {kCmdUpSideDownCorrection, "Up side down correction", nullptr, false, doc_correct, image_one_bit, nullptr},
      {kCmdZoomFitPage, "Fit &Page", nullptr, true, view_fit_page, view_has_image, zoom_is},
      {kCmdZoomFitWidth, "Fit &Width", nullptr, true, view_fit_width, view_has_image, zoom_is},
      {kCmdZoomActualSize, "&100 %\tCtrl+0", "Ctrl+0", true, view_actual_size, view_has_image, zoom_is},
      {kCmdZoomIn, "Zoom &In\tCtrl++", "Ctrl++;Ctrl+=", true, view_zoom_in, view_can_zoom_in, nullptr},
      {kCmdZoomOut, "Zoom &Out\tCtrl+-", "Ctrl+-", true, view_zoom_out, view_can_zoom_out, nullptr},
      // Disabled on the first and last page, the keys then scroll the view as they always did.
      {kCmdPagePrevious, "Pre&vious Page\tPage Up", "PgUp", false, doc_previous_page, has_previous_page, nullptr},
      {kCmdPageNext, "Ne&xt Page\tPage Down", "PgDown", false, doc_next_page, has_next_page, nullptr},
      // Pages of any depth: the decision reads them reduced to 1 bit, as the tool does.
      {kCmdFindOrientation, "Find orientation (all scripts)", nullptr, false, doc_find_orientation, has_image, nullptr},
  };
  return kTable;
}

// A linear scan that returns the first entry with that number. A reserved number without an entry,
// such as kCmdRecentFileFirst + 4, gives null.
const CommandSpec* find_command(int id) {
  for (const CommandSpec& spec : command_table()) {
    if (spec.id == id) return &spec;
  }
  return nullptr;
}

}  // namespace viewer
