// A labelled frame around one child.
#pragma once

#include "MView.h"
#include <View.h>
#include <string>

class MBorder : public BView, public MView {
public:
    // `look` picks the frame's line style (0: a plain line); `spacing` is
    // the room between the frame and its child, in pixels.
    MBorder(int32 look, int32 spacing, const char* label, BView* child);
    const char* Label() const { return fLabel.c_str(); }
    int32 Spacing() const { return fSpacing; }

protected:
    QWidget* CreateWidget() override;

private:
    int32 fLook;
    int32 fSpacing;
    std::string fLabel;
};
