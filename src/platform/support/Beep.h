#pragma once

#include "SupportDefs.h"

// Sounds the display's bell.
status_t beep();
// How many times beep() was called in this process (for tests and replays).
int32 beep_count();
