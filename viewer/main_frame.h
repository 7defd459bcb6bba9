// CMainFrame: the main window. Holds the area of child frames, the tool bar and the status
// bar, builds the menus and the tool bar from the command table, routes commands and keeps
// every command's enabled state current.
#ifndef ORVANE_VIEWER_MAIN_FRAME_H
#define ORVANE_VIEWER_MAIN_FRAME_H

#include <map>

#include <QMainWindow>

#include "command_table.h"

class QAction;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QToolBar;

namespace viewer {

class CKestrinApp;

class CMainFrame : public QMainWindow {
  Q_OBJECT

 public:
  explicit CMainFrame(CKestrinApp* app);
  ~CMainFrame() override;

  // Creates the tool bar, the status bar, the actions and menu 128. False on failure.
  bool load_frame();

  QMdiArea* mdi_area() const { return mdi_area_; }
  QToolBar* tool_bar() const { return tool_bar_; }
  CChildFrame* active_child() const;
  // Where a command would go now.
  CommandContext command_context() const;

  // The action of command id (a menu item, tool bar button or accelerator); null if none.
  QAction* action(int id) const;
  // Runs command id as the menu, tool bar or accelerator would: nothing when disabled.
  void route_command(int id);
  // The menu shown: 128 with no child frame, 129 with one.
  int current_menu() const { return current_menu_; }

  // Re-evaluates every command's enabled and checked state.
  void update_command_ui();
  // Shows the menu that fits the open windows and refreshes title and commands.
  void on_active_child_changed();
  // Rebuilds the menus, e.g. after the recent-file list changed.
  void rebuild_menus();

  // Adds a new child frame to the window area, placed like the system places new windows.
  void add_child_frame(CChildFrame* frame);

  bool tool_bar_visible() const;
  bool status_bar_visible() const;
  // The status bar's indicator pane id (59137 caps lock, 59138 num lock, 59139 scroll lock).
  QLabel* indicator(int id) const;
  void set_indicator(int id, bool on);
  // The status bar's panes of the active window's image and zoom (empty without one).
  QString image_pane_text() const;
  QString zoom_pane_text() const;
  // The status bar's message pane ("Ready" until a command reports there).
  QString message_text() const;
  void set_message_text(const QString& text);

  // Command handlers of the frame.
  void on_window_new();
  void on_window_cascade();
  void on_window_tile();
  void on_window_arrange();
  // "More Windows...": every window in a list to choose from.
  void on_window_more();

  // How many child frames are open.
  int window_count() const;
  // Brings window up (restored when minimised) and makes it the active one.
  void activate_window(QMdiSubWindow* window);
  void on_view_tool_bar();
  void on_view_status_bar();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void create_actions();
  void create_tool_bar();
  void create_status_bar();
  void build_menu(int menu_id);
  void add_recent_files(QMenu* menu);
  void fill_window_list(QMenu* menu);
  void update_frame_title();
  // "Orvane DEMO - page.tif": the program's title and the active window's, maximised or not.
  QString frame_title() const;

  CKestrinApp* app_;
  QMdiArea* mdi_area_ = nullptr;
  QToolBar* tool_bar_ = nullptr;
  std::map<int, QAction*> actions_;
  std::map<int, QLabel*> indicators_;
  QLabel* message_pane_ = nullptr;
  QLabel* image_pane_ = nullptr;  // size, resolution, depth and page of the active window's image
  QLabel* zoom_pane_ = nullptr;
  int current_menu_ = 0;
  int placed_children_ = 0;
};

}  // namespace viewer

#endif  // ORVANE_VIEWER_MAIN_FRAME_H
