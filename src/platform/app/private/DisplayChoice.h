// Kit-internal: the window system an application starts Qt on.
#pragma once

#include <string>

struct display_choice {
    // The Qt platform to take ("xcb", "wayland"), or empty for Qt's own
    // choice (the user's QT_QPA_PLATFORM).
    std::string platform;
    // What is missing for any display, told to the user; empty when there
    // is one.
    std::string missing;
};

// From the environment, before Qt starts.
display_choice choose_display();
// Tells `missing` on standard error as the program's own line and ends the
// process with status 2.
[[noreturn]] void exit_without_display(const std::string& missing);
