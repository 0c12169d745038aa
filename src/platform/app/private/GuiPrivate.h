// Kit-internal: text between Qt and bytes, beside the public side in Gui.h.
#pragma once

#include "Gui.h"

// What the user typed, as UTF-8.
std::string typed_bytes(const QString& text);
