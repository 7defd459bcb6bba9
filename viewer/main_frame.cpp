/*
 * Builds the viewer's main window around an MDI area: one action per command spec, a tool bar, a
 * status bar of message, image, zoom and lock-key panes, and a menu bar rebuilt from a layout id.
 * Every action goes through route_command, which builds a CommandContext from the active child
 * frame, checks the spec's enabled test, runs its handler and then refreshes all actions and panes
 * in update_command_ui. load_frame must run after construction, because the tool bar and menus
 * look up the actions it creates by id. Child frames are placed by add_child_frame and moved by
 * the cascade, tile and arrange handlers. The destructor deletes the MDI area after cutting its
 * signals to this frame.
 */
#include "main_frame.h"

#include <algorithm>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>

#include "child_frame.h"
#include "commands.h"
#include "kestrin_app.h"
#include "image_status.h"
#include "kestrin_doc.h"
#include "kestrin_view.h"
#include "recent_files.h"
#include "toolbar_icons.h"
#include "viewer_strings.h"

namespace viewer {
namespace {

// Tags the entries that fill_window_list adds to the Window menu, so the next opening removes only
// those and keeps the menu's fixed actions.
const char kWindowListProperty[] = "orvane_window_list";

// Splits a semicolon-separated list of portable shortcut texts into key sequences; a null pointer
// yields no shortcuts, and "Ctrl+O;Ctrl+F12" yields two.
QList<QKeySequence> shortcut_list(const char* shortcuts) {
  QList<QKeySequence> keys;
  if (shortcuts == nullptr) return keys;
  for (const QString& text : QString::fromLatin1(shortcuts).split(QLatin1Char(';'))) {
    keys.append(QKeySequence(text, QKeySequence::PortableText));
  }
  return keys;
}

}  // namespace

// Only the MDI area is made here; actions, bars and menus wait for load_frame. Each activation of
// a sub-window rebuilds the menus if needed and refreshes the title and the command states.
CMainFrame::CMainFrame(CKestrinApp* app) : app_(app) {
  setWindowTitle(load_string(kIdrMainFrame));
  setWindowIcon(application_icon());
  mdi_area_ = new QMdiArea(this);
  mdi_area_->setObjectName(QStringLiteral("mdi_client"));
  setCentralWidget(mdi_area_);
  connect(mdi_area_, &QMdiArea::subWindowActivated, this, &CMainFrame::on_active_child_changed);
}

CMainFrame::~CMainFrame() {
  // The child frames go first, while this frame is whole; nothing is left to update.
  disconnect(mdi_area_, nullptr, this, nullptr);
  for (QMdiSubWindow* window : mdi_area_->subWindowList()) disconnect(window, nullptr, this, nullptr);
  // Deleting the area removes its sub-windows now, ahead of QMainWindow's own teardown; the null
  // pointer makes active_child, window_count, on_active_child_changed and changeEvent do nothing
  // for the rest of it.
  delete mdi_area_;
  mdi_area_ = nullptr;
}

// The order matters: the tool bar and the menus fetch actions by id, so create_actions must come
// first.
bool CMainFrame::load_frame() {
  create_actions();
  create_tool_bar();
  create_status_bar();
  build_menu(kIdrMainFrame);
  resize(1000, 740);
  // Sets the enabled and checked states once before any menu opens or child exists.
  update_command_ui();
  return tool_bar_ != nullptr && statusBar() != nullptr;
}

void CMainFrame::create_actions() {
  // actions_ is keyed by command id. A spec without menu text takes its tip as text, and only
  // specs with a checked test become checkable.
  for (const CommandSpec& spec : command_table()) {
    auto* action = new QAction(this);
    action->setObjectName(QStringLiteral("command_%1").arg(spec.id));
    action->setText(spec.menu_text != nullptr ? QString::fromLatin1(spec.menu_text)
                                              : command_tip(spec.id));
    action->setShortcuts(shortcut_list(spec.shortcuts));
    action->setShortcutContext(Qt::WindowShortcut);
    if (spec.tool_bar_icon) action->setIcon(command_icon(spec.id));
    action->setStatusTip(command_prompt(spec.id));
    action->setToolTip(command_tip(spec.id));
    action->setCheckable(spec.checked != nullptr);
    const int id = spec.id;
    // Going through route_command means a command whose enabled test fails is still refused when
    // its action fires.
    connect(action, &QAction::triggered, this, [this, id] { route_command(id); });
    // Added to the window, the accelerators work whichever menu is shown.
    addAction(action);
    actions_[id] = action;
  }
}

void CMainFrame::create_tool_bar() {
  tool_bar_ = new QToolBar(this);
  tool_bar_->setObjectName(QStringLiteral("toolbar_%1").arg(kIdToolBar));
  tool_bar_->setWindowTitle(QStringLiteral("Standard"));
  tool_bar_->setIconSize(QSize(16, 16));
  tool_bar_->setAllowedAreas(Qt::AllToolBarAreas);
  tool_bar_->setMovable(true);
  tool_bar_->setFloatable(true);
  // kMenuSeparator entries become separators; every other id adds the action made for it.
  for (int id : toolbar_layout()) {
    if (id == kMenuSeparator) {
      tool_bar_->addSeparator();
    } else {
      tool_bar_->addAction(action(id));
    }
  }
  addToolBar(Qt::TopToolBarArea, tool_bar_);
  // Each time the bar is shown or hidden, by any means, all command states are recomputed.
  connect(tool_bar_, &QToolBar::visibilityChanged, this, &CMainFrame::update_command_ui);
}

void CMainFrame::create_status_bar() {
  QStatusBar* bar = statusBar();
  bar->setObjectName(QStringLiteral("statusbar_%1").arg(kIdStatusBar));
  // The message pane stretches over the left; the image and zoom panes, then the lock indicators,
  // are permanent panes on the right.
  message_pane_ = new QLabel(load_string(kIdsIdleMessage), bar);
  message_pane_->setObjectName(QStringLiteral("message_pane"));
  bar->addWidget(message_pane_, 1);
  image_pane_ = new QLabel(bar);
  image_pane_->setObjectName(QStringLiteral("image_pane"));
  zoom_pane_ = new QLabel(bar);
  zoom_pane_->setObjectName(QStringLiteral("zoom_pane"));
  // Wide enough for "800 %", so that the panes to its right do not move while zooming.
  zoom_pane_->setMinimumWidth(zoom_pane_->fontMetrics().horizontalAdvance(QStringLiteral("800 %")) + 8);
  for (QLabel* pane : {image_pane_, zoom_pane_}) {
    pane->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    pane->setAlignment(Qt::AlignCenter);
    bar->addPermanentWidget(pane);
  }
  for (int id : {kIdIndicatorCaps, kIdIndicatorNum, kIdIndicatorScroll}) {
    auto* pane = new QLabel(bar);
    pane->setObjectName(QStringLiteral("indicator_%1").arg(id));
    pane->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    pane->setAlignment(Qt::AlignCenter);
    // Sized for its text whether the key is on or off.
    pane->setMinimumWidth(pane->fontMetrics().horizontalAdvance(load_string(id)) + 8);
    bar->addPermanentWidget(pane);
    // Kept by id for set_indicator and keyPressEvent; an empty text means the key is off.
    indicators_[id] = pane;
  }
}

// Unknown ids give null.
QAction* CMainFrame::action(int id) const {
  const auto it = actions_.find(id);
  return it == actions_.end() ? nullptr : it->second;
}

// Null once the area is deleted, or when the active sub-window is not a CChildFrame.
CChildFrame* CMainFrame::active_child() const {
  if (mdi_area_ == nullptr) return nullptr;
  return qobject_cast<CChildFrame*>(mdi_area_->activeSubWindow());
}

CommandContext CMainFrame::command_context() const {
  CommandContext context;
  context.app = app_;
  // The frame pointer loses its const so that handlers can change the window from this const
  // query.
  context.frame = const_cast<CMainFrame*>(this);
  context.child = active_child();
  // view and doc are filled in only when a child is active.
  if (context.child != nullptr) {
    context.view = context.child->view();
    context.doc = context.child->document();
  }
  return context;
}

// Unknown commands and commands without a handler are ignored. The enabled test is asked again
// here, so a command is refused when it fails even if its action was left enabled. Each command
// that runs ends in a full refresh.
void CMainFrame::route_command(int id) {
  const CommandSpec* spec = find_command(id);
  if (spec == nullptr || spec->handler == nullptr) return;
  const CommandContext context = command_context();
  if (spec->enabled != nullptr && !spec->enabled(context, id)) return;
  spec->handler(context, id);
  update_command_ui();
}

void CMainFrame::update_command_ui() {
  const CommandContext context = command_context();
  for (const auto& [id, action] : actions_) {
    // find_command finds each id here, because actions_ was filled from command_table.
    const CommandSpec* spec = find_command(id);
    // Enabled needs a handler and an absent or passing enabled test.
    const bool enabled =
        spec->handler != nullptr && (spec->enabled == nullptr || spec->enabled(context, id));
    action->setEnabled(enabled);
    if (spec->checked != nullptr) action->setChecked(spec->checked(context, id));
  }
  // The image panes follow the same changes as the commands.
  const bool has_image = context.doc != nullptr && context.doc->has_image();
  if (image_pane_ != nullptr) {
    image_pane_->setText(has_image ? image_status_text(context.doc->image(), context.doc->page_index(),
                                                       context.doc->page_count())
                                   : QString());
  }
  if (zoom_pane_ != nullptr) {
    zoom_pane_->setText(has_image && context.view != nullptr ? zoom_status_text(context.view->zoom()) : QString());
  }
}

QString CMainFrame::image_pane_text() const { return image_pane_->text(); }

QString CMainFrame::zoom_pane_text() const { return zoom_pane_->text(); }

// The document layout is used while any document is open, and the main frame's layout otherwise.
// The menu bar is rebuilt only when that choice changes, so switching between children keeps it.
void CMainFrame::on_active_child_changed() {
  if (mdi_area_ == nullptr) return;
  const int wanted = app_->documents().empty() ? kIdrMainFrame : kIdrDocument;
  if (wanted != current_menu_) build_menu(wanted);
  update_frame_title();
  update_command_ui();
}

void CMainFrame::rebuild_menus() {
  // current_menu_ is 0 before the first build_menu, and the main frame's layout is used in that
  // case.
  build_menu(current_menu_ == 0 ? kIdrMainFrame : current_menu_);
  update_command_ui();
}

void CMainFrame::build_menu(int menu_id) {
  QMenuBar* bar = menuBar();
  // The old menus are collected before clear, which removes the bar's actions but leaves the menus
  // as its children.
  const QList<QMenu*> old_menus = bar->findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly);
  bar->clear();
  // A menu may be the one whose item triggered this; let it finish first.
  for (QMenu* menu : old_menus) menu->deleteLater();

  // Each popup lists ids: a separator, the first recent-file slot (which expands into the recent
  // list) or a command action. Every menu refreshes the command states when it opens.
  for (const PopupSpec& popup : menu_layout(menu_id)) {
    QMenu* menu = bar->addMenu(QString::fromLatin1(popup.title));
    for (int item : popup.items) {
      if (item == kMenuSeparator) {
        menu->addSeparator();
      } else if (item == kCmdRecentFileFirst) {
        add_recent_files(menu);
      } else {
        menu->addAction(action(item));
      }
    }
    connect(menu, &QMenu::aboutToShow, this, &CMainFrame::update_command_ui);
    // The window list is matched on the title text, so it attaches only to a popup titled exactly
    // "&Window".
    if (QString::fromLatin1(popup.title) == QLatin1String("&Window")) {
      connect(menu, &QMenu::aboutToShow, this, [this, menu] { fill_window_list(menu); });
    }
  }
  current_menu_ = menu_id;
}

void CMainFrame::add_recent_files(QMenu* menu) {
  const RecentFileList& recent = app_->recent_files();
  // With no recent files, the first slot's action is shown as the placeholder under a fixed text.
  if (recent.size() == 0) {
    // The grayed placeholder.
    QAction* placeholder = action(kCmdRecentFileFirst);
    placeholder->setText(QStringLiteral("Recent File"));
    menu->addAction(placeholder);
    return;
  }
  for (int i = 0; i < std::min(recent.size(), kRecentFileCount); ++i) {
    // Slot i uses the action of kCmdRecentFileFirst + i, so each of those ids needs an action from
    // the command table.
    QAction* entry = action(kCmdRecentFileFirst + i);
    entry->setText(recent.menu_text(i));
    menu->addAction(entry);
  }
}

// Runs each time the Window menu opens. The entries tagged earlier are removed first so lists do
// not pile up. Then come a separator and numbered entries for the first kWindowListLength windows
// in creation order, with the active one checked.
void CMainFrame::fill_window_list(QMenu* menu) {
  for (QAction* old : menu->actions()) {
    if (old->property(kWindowListProperty).toBool()) {
      menu->removeAction(old);
      // deleteLater is used because the menu is about to show when this runs.
      old->deleteLater();
    }
  }
  const QList<QMdiSubWindow*> windows = mdi_area_->subWindowList(QMdiArea::CreationOrder);
  if (windows.isEmpty()) return;
  QAction* separator = menu->addSeparator();
  separator->setProperty(kWindowListProperty, true);
  for (int i = 0; i < std::min<int>(int(windows.size()), kWindowListLength); ++i) {
    QMdiSubWindow* window = windows[i];
    QAction* entry = menu->addAction(QStringLiteral("&%1 %2").arg(i + 1).arg(window->windowTitle()));
    entry->setProperty(kWindowListProperty, true);
    entry->setCheckable(true);
    entry->setChecked(window == mdi_area_->activeSubWindow());
    // The lambda holds the sub-window pointer; activate_window checks that the window is still in
    // the area before using it.
    connect(entry, &QAction::triggered, this, [this, window] { activate_window(window); });
  }
  QAction* more = action(kCmdWindowMore);
  // The More action is taken out every time, so it is never listed twice, and is added back at the
  // end only when some windows are left out of the list.
  menu->removeAction(more);
  if (windows.size() > kWindowListLength) menu->addAction(more);
}

// 0 once the area has been deleted.
int CMainFrame::window_count() const { return mdi_area_ == nullptr ? 0 : int(mdi_area_->subWindowList().size()); }

void CMainFrame::activate_window(QMdiSubWindow* window) {
  // A window that is no longer in the area is ignored, so a stale list entry does nothing.
  if (!mdi_area_->subWindowList().contains(window)) return;
  // A minimised window chosen from a list is wanted on screen.
  if (window->isMinimized()) window->showNormal();
  mdi_area_->setActiveSubWindow(window);
}

void CMainFrame::on_window_more() {
  const QList<QMdiSubWindow*> windows = mdi_area_->subWindowList(QMdiArea::CreationOrder);
  QStringList titles;
  for (QMdiSubWindow* window : windows) titles.append(window->windowTitle());
  const UserPrompts& prompts = app_->prompts();
  if (!prompts.choose_window) return;
  // The prompt gets every title in creation order and the active window's index (-1 when none is
  // active). A missing prompt does nothing, and an answer outside the list is dropped.
  const int chosen = prompts.choose_window(this, titles, int(windows.indexOf(mdi_area_->activeSubWindow())));
  if (chosen >= 0 && chosen < windows.size()) activate_window(windows[chosen]);
}

QString CMainFrame::frame_title() const {
  CChildFrame* child = active_child();
  const QString title = load_string(kIdrMainFrame);
  // The main title alone without an active child; otherwise "main title - child title".
  return child != nullptr ? title + QStringLiteral(" - ") + child->windowTitle() : title;
}

void CMainFrame::update_frame_title() { setWindowTitle(frame_title()); }

void CMainFrame::changeEvent(QEvent* event) {
  // A maximised child frame adds " - [its title]" to the main window's title, which already
  // names it; the title stays the one this frame makes. Setting it again sends one more
  // change, which finds it right.
  if (event->type() == QEvent::WindowTitleChange && mdi_area_ != nullptr && windowTitle() != frame_title()) {
    setWindowTitle(frame_title());
  }
  QMainWindow::changeEvent(event);
}

void CMainFrame::add_child_frame(CChildFrame* frame) {
  // With every window closed, new ones start again from the top-left corner.
  if (mdi_area_->subWindowList().isEmpty()) placed_children_ = 0;
  mdi_area_->addSubWindow(frame);
  // New windows cascade from the top-left corner, one caption height apart, and start over
  // when the next one would not fit.
  const QSize space = mdi_area_->viewport()->size();
  // Three quarters of the area, at least 200 by 150; a 1000 by 600 area gives 750 by 450.
  const QSize size(std::max(200, space.width() * 3 / 4), std::max(150, space.height() * 3 / 4));
  // With a 20-pixel caption the step is 24; for 750 by 450 in 600 rows, offsets 0 to 144 fit, and
  // the eighth window (168 + 450 > 600) goes back to 0,0.
  const int step = style()->pixelMetric(QStyle::PM_TitleBarHeight) + 4;
  QPoint place(placed_children_ * step, placed_children_ * step);
  if (place.x() + size.width() > space.width() || place.y() + size.height() > space.height()) {
    placed_children_ = 0;
    place = QPoint(0, 0);
  }
  ++placed_children_;
  frame->setGeometry(QRect(place, size));
  // Keeps the main window's title in step with the child's title.
  connect(frame, &QMdiSubWindow::windowTitleChanged, this, &CMainFrame::update_frame_title);
}

bool CMainFrame::tool_bar_visible() const { return tool_bar_ != nullptr && !tool_bar_->isHidden(); }

bool CMainFrame::status_bar_visible() const { return !statusBar()->isHidden(); }

QLabel* CMainFrame::indicator(int id) const {
  const auto it = indicators_.find(id);
  return it == indicators_.end() ? nullptr : it->second;
}

void CMainFrame::set_indicator(int id, bool on) {
  // Unknown ids are ignored; on shows the indicator's string and off clears it.
  if (QLabel* pane = indicator(id)) pane->setText(on ? load_string(id) : QString());
}

QString CMainFrame::message_text() const { return message_pane_->text(); }

void CMainFrame::set_message_text(const QString& text) {
  message_pane_->setText(text);
  // A narrow window cuts the sentence short; the whole of it is a pointer's rest away.
  message_pane_->setToolTip(text);
}

void CMainFrame::on_window_new() {
  CChildFrame* child = active_child();
  // Opens another frame on the active child's document; does nothing when no child is active.
  if (child != nullptr) app_->create_new_frame(child->document());
}

void CMainFrame::on_window_cascade() {
  // The toolkit's cascade shrinks every window to a small fixed size; here each keeps the room
  // the area offers less the steps of the windows in front of it, and at least two thirds of
  // the area, starting over from the top-left corner when the steps would leave it.
  QList<QMdiSubWindow*> windows;
  for (QMdiSubWindow* window : mdi_area_->subWindowList(QMdiArea::StackingOrder)) {
    if (!window->isMinimized()) windows.append(window);
  }
  if (windows.isEmpty()) return;
  QMdiSubWindow* active = mdi_area_->activeSubWindow();
  const QSize space = mdi_area_->viewport()->size();
  const int step = style()->pixelMetric(QStyle::PM_TitleBarHeight) + 4;
  // Each window behind the top one takes one step. With 4 windows, step 24 and a 900 by 600 area:
  // width max(600, 900 - 72) = 828, height max(400, 600 - 72) = 528.
  const int steps = int(windows.size()) - 1;
  const QSize size(std::max(space.width() * 2 / 3, space.width() - steps * step),
                   std::max(space.height() * 2 / 3, space.height() - steps * step));
  // Counts the offsets that fit before starting over. Here min(72/24, 72/24) = 3, so per_round is
  // 4 and the offsets are 0, 24, 48 and 72.
  const int per_round = 1 + std::max(0, std::min((space.width() - size.width()) / step,
                                                 (space.height() - size.height()) / step));
  // Bottom of the stack first, so that the window on top ends lowest and right-most.
  for (int i = 0; i < windows.size(); ++i) {
    QMdiSubWindow* window = windows[i];
    // A maximised window is restored, so that it takes the cascaded geometry.
    if (window->isMaximized()) window->showNormal();
    const int offset = (i % per_round) * step;
    window->setGeometry(QRect(QPoint(offset, offset), size));
    window->raise();
  }
  if (active != nullptr) mdi_area_->setActiveSubWindow(active);
}

void CMainFrame::on_window_tile() { mdi_area_->tileSubWindows(); }

void CMainFrame::on_window_arrange() {
  // Minimised windows line up along the bottom edge, left to right.
  int x = 0;
  const int bottom = mdi_area_->viewport()->height();
  for (QMdiSubWindow* window : mdi_area_->subWindowList(QMdiArea::CreationOrder)) {
    if (!window->isMinimized()) continue;
    // Only minimised windows move. Each sits on the bottom edge and x grows by its width, so two
    // 160-wide windows land at x 0 and 160.
    window->move(x, bottom - window->height());
    x += window->width();
  }
}

void CMainFrame::on_view_tool_bar() {
  // Flips visibility: a hidden bar is shown, a shown one hidden, and the check marks follow
  // through update_command_ui.
  tool_bar_->setVisible(tool_bar_->isHidden());
  update_command_ui();
}

void CMainFrame::on_view_status_bar() {
  statusBar()->setVisible(statusBar()->isHidden());
  update_command_ui();
}

void CMainFrame::closeEvent(QCloseEvent* event) {
  // When close_all_documents returns false, the close is ignored and the window stays open.
  if (!app_->close_all_documents()) {
    event->ignore();
    return;
  }
  event->accept();
}

void CMainFrame::keyPressEvent(QKeyEvent* event) {
  // The toolkit does not report the lock keys' states, so the panes follow their presses.
  if (!event->isAutoRepeat()) {
    int id = 0;
    if (event->key() == Qt::Key_CapsLock) id = kIdIndicatorCaps;
    if (event->key() == Qt::Key_NumLock) id = kIdIndicatorNum;
    if (event->key() == Qt::Key_ScrollLock) id = kIdIndicatorScroll;
    // The toggle goes by the pane's text: empty means off, so a press turns it on. The panes start
    // empty, which assumes every lock was off at start.
    if (id != 0) set_indicator(id, indicator(id)->text().isEmpty());
  }
  QMainWindow::keyPressEvent(event);
}

}  // namespace viewer
