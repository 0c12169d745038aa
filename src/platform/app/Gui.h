// Reaching the GUI thread, and bytes as the screen shows them: for the
// layout toolkit and a host program, whose widgets live on that thread.
#pragma once

#include "UTF8.h"

#include <QString>
#include <cstddef>
#include <functional>
#include <string>

// Runs `work` on the GUI thread later; never waits.
void gui_post(std::function<void()> work);
// Runs `work` on the GUI thread and waits for it (at once when called on the
// GUI thread). Never call it from a window's thread for every text: it costs
// a round trip.
void gui_call(std::function<void()> work);

// Bytes as the user sees them: valid UTF-8 as such, every other byte as the
// one character it stands for (single_byte_character: Latin-1, and
// Windows-1252 at 0x80-0x9F), so no byte is lost from view.
QString display_text(const std::string& bytes);
