// Kit-internal: the wait cursor over a window whose thread is busy.
#pragma once

#include <memory>

class QWidget;
struct window_shared;

// Shows the wait cursor while the window's thread has held one message for
// more than a moment (GUI thread; lives as long as `host`).
void watch_busy(QWidget* host, std::shared_ptr<window_shared> shared);
