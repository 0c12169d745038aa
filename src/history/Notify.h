// A desktop notification, for a command started from a launcher, where
// nobody reads its output.
#pragma once

#include <string>

// Shows `summary` and `body` through the desktop's notification service;
// false when there is none (no session bus, no service).
bool notify(const std::string& summary, const std::string& body);
