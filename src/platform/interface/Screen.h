// The screens the desktop has.
#pragma once

#include "Rect.h"
#include "SupportDefs.h"

class BScreen {
public:
    static int32 CountScreens();
    // The part of a screen that windows may use (without panels and docks),
    // in desktop coordinates; empty for a bad index.
    static BRect AvailableFrame(int32 index);
    // False where the window system places windows itself and tells no
    // program where they stand (Wayland): a window's Frame() there has a
    // corner that says nothing, and MoveTo does not move it. Any thread.
    static bool KnowsWindowPlaces();
};
