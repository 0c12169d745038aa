/*
 * A labelled text field whose constraint stays the default, setting no bounds.
 */
#pragma once

#include "MView.h"
#include <Control.h>

class MTextControl : public BTextControl, public MView {
public:
    MTextControl(const char* label, const char* text) : BTextControl(label, text) {}

protected:
    QWidget* CreateWidget() override;
};
