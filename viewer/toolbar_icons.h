// The tool bar's 16 by 16 pixel button images and the application icon, drawn in code.
#ifndef ORVANE_VIEWER_TOOLBAR_ICONS_H
#define ORVANE_VIEWER_TOOLBAR_ICONS_H

#include <QIcon>

namespace viewer {

// The button image of a tool bar command; a null icon for a command without one.
QIcon command_icon(int command);

// Icon 128: a page of text with a turning arrow.
QIcon application_icon();

}  // namespace viewer

#endif  // ORVANE_VIEWER_TOOLBAR_ICONS_H
