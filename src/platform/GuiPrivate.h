// Kit-internal: reaching the GUI thread, and text between bytes and Qt.
#pragma once

#include <QString>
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
// What the user typed, as UTF-8.
std::string typed_bytes(const QString& text);

// Length of the valid UTF-8 sequence (shortest form, no surrogates, at most
// U+10FFFF) that starts at `p`, or 0 when the byte there starts none.
size_t utf8_sequence_length(const unsigned char* p, size_t left);
