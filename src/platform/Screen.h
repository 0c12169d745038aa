// The screens the desktop has.
#pragma once

#include "Rect.h"
#include "SupportDefs.h"

class BScreen {
public:
    static int32 CountScreens();
    // The whole screen, and the part of it that windows may use (without
    // panels and docks), in desktop coordinates; empty for a bad index.
    static BRect Frame(int32 index);
    static BRect AvailableFrame(int32 index);
};
