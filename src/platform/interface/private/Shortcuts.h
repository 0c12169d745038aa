// Kit-internal: a window's keys.
#pragma once

#include "Window.h"

#include <QString>
#include <memory>

class BMessage;
class HostWidget;
struct window_shared;

// GUI thread: the desktop's keys of `which` post `message` to the window;
// the keys as the desktop writes them ("Alt+Left, PgUp").
QString add_shortcut(HostWidget* host, const std::shared_ptr<window_shared>& shared,
                     standard_shortcut which, const BMessage& message);
// GUI thread: the desktop's Close keys (Ctrl+W) close the window as its
// close box does.
void add_close_shortcut(HostWidget* host);
