// A window that takes its size from the layout tree attached to it.
#pragma once

#include <Window.h>

class MWindow : public BWindow {
public:
    MWindow(BRect frame, const char* title, window_type type, uint32 flags,
            uint32 workspaces = B_CURRENT_WORKSPACE);
};
