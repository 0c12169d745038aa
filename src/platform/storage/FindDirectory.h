// Well-known directories.
#pragma once

#include "SupportDefs.h"

class BPath;

enum directory_which {
    // Where programs keep their settings: $XDG_CONFIG_HOME, else ~/.config.
    B_COMMON_SETTINGS_DIRECTORY = 2010,
    B_USER_SETTINGS_DIRECTORY = 3006,
};

// Fills `path` with the directory. With `create` false a missing directory
// is not made: the path is still filled in and B_ENTRY_NOT_FOUND returned.
// A relative $XDG_CONFIG_HOME is ignored, as the XDG base directory rules say.
status_t find_directory(directory_which which, BPath* path, bool create = false);
