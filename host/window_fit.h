// Where the host's windows go on the screen the user has, so that none opens past its edges.
#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

// The main window's client rectangle: its preferred size where that fits the available area
// with the window frame, else the whole available area; centred, never past the area's edges.
QRect placeMainWindow(const QSize& preferred, const QRect& available, const QMargins& frame);

// True when the preferred size with its frame does not fit: the window is better maximised.
bool mainWindowNeedsMaximise(const QSize& preferred, const QRect& available, const QMargins& frame);
