// Reaching the GUI thread, and bytes as the screen shows them: for the
// layout toolkit and a host program, whose widgets live on that thread.
#pragma once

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
// Latin-1 character of that value, so no byte is lost from view.
QString display_text(const std::string& bytes);

// Length of the valid UTF-8 sequence (shortest form, no surrogates, at most
// U+10FFFF) that starts at `p`, or 0 when the byte there starts none.
size_t utf8_sequence_length(const unsigned char* p, size_t left);
