// Kit-internal: where a new window of the program opens.
#pragma once

#include <QPoint>

class QWidget;

// Where a window of this program about to show at `corner` opens: a step
// further for each window of the program already standing there (GUI
// thread; X11 only, elsewhere `corner`). From then on the window stands
// in the program's registry of shown windows at the corner it opens at.
QPoint cascade_corner(QWidget* host, QPoint corner);
// GUI thread: a window in the registry has moved to `corner`.
void note_window_corner(const QWidget* host, QPoint corner);
// GUI thread: the window is no longer shown (hidden or gone).
void forget_window(const QWidget* host);
