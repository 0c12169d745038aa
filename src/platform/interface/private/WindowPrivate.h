// Kit-internal: the kits' own access to a window (the state its thread
// shares with the GUI thread).
#pragma once

#include "Window.h"

#include <memory>

class BWindow::Private {
public:
    explicit Private(const BWindow* window) : fWindow(window) {}

    // Any thread: the state, which outlives the window.
    std::shared_ptr<window_shared> Shared() const { return fWindow->fShared; }

private:
    const BWindow* fWindow;
};
