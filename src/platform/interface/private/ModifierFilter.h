// Kit-internal: the modifier keys a window hears of.
#pragma once

#include <memory>

class QWidget;
struct window_shared;

// A Qt key code of a modifier key (Shift, Control, Alt, Meta, Caps Lock).
bool is_modifier_key(int key);
// Tells the window of every press and release of a modifier key in it, from
// an event filter on the whole application (GUI thread; lives as long as
// `host`).
void install_modifier_filter(QWidget* host, std::shared_ptr<window_shared> shared);
