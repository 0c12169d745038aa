#pragma once

#include "MView.h"
#include <Control.h>

class BLooper;

// A push button. With a null target its message goes to its window.
class MButton : public BButton, public MView {
public:
    MButton(const char* label, BMessage* message, BLooper* target = nullptr,
            minimax constraint = minimax());

protected:
    QWidget* CreateWidget() override;
};
