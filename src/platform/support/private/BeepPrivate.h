// Kit-internal: how beep() reaches the display, from the kit that has one.
#pragma once

// Any thread: beep() calls `bell` from here on (null: it only counts).
void set_bell_hook(void (*bell)());
