#pragma once

// Kit-internal: how the bell reaches the display (set by the application).
void set_bell_hook(void (*bell)());
