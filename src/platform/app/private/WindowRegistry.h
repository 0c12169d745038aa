// Kit-internal: the application's list of windows, which a window joins
// when it is made and leaves when it goes (any thread).
#pragma once

class BWindow;

void register_window(BWindow* window);
void unregister_window(BWindow* window);
// A window has been shown: those waiting for the windows to change look again.
void note_window_shown();
