/*
 * Text with alignment and a size constraint, which CreateWidget applies to the finished widget.
 */
#pragma once

#include "MView.h"
#include <Control.h>

class MStringView : public BStringView, public MView {
public:
    MStringView(const char* text, alignment align, minimax constraint)
        : BStringView(text, align), MView(constraint)
    {
    }

protected:
    QWidget* CreateWidget() override;
};
