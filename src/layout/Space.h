// Empty room of the constraint's size.
#pragma once

#include "MView.h"
#include <View.h>

class Space : public BView, public MView {
public:
    explicit Space(minimax constraint = minimax()) : MView(constraint) {}

protected:
    QWidget* CreateWidget() override;
};
