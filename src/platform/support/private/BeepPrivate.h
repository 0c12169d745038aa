#pragma once

// Kit-internal: how the bell reaches the display (set by the application).
void set_bell_hook(void (*bell)());

// The application's bell: the sound theme's bell, or the display's, and a
// flash of the frame of the window whose thread beeped.
void ring_bell();
