// Kit-internal: where a new window of the program opens.
#pragma once

#include <QPoint>

class QWidget;

// Where a window of this program about to show at `corner` opens: a step
// further for each window of the program already standing there (GUI
// thread; X11 only, elsewhere `corner`).
QPoint cascade_corner(QWidget* host, QPoint corner);
