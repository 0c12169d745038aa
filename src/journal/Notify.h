// A desktop notification, for a command started from a launcher, where
// nobody reads its output.
#pragma once

#include <string>

// Shows `summary` and `body` (valid UTF-8) through the desktop's
// notification service. With `action`, where the service shows actions,
// offers it as a button and waits until it is chosen or the notification
// goes (at most a few minutes): true when it was chosen.
bool notify(const std::string& summary, const std::string& body, const char* action);
