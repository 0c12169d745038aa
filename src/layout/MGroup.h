// Groups that stack their children: VGroup top to bottom, HGroup left to right.
#pragma once

#include "MView.h"
#include <View.h>
#include <type_traits>

// The direction is fixed at construction and read when CreateWidget picks the box layout. The
// protected constructor leaves making groups to the derived classes.
class MGroup : public BView, public MView {
public:
    enum Direction { Vertical, Horizontal };
    Direction GetDirection() const { return fDirection; }

protected:
    MGroup(Direction direction, minimax constraint) : MView(constraint), fDirection(direction) {}
    // The comma fold adds the views left to right, so argument order becomes child order and thus
    // screen order; an empty pack adds nothing.
    template <class... Views> void AddAll(Views*... views)
    {
        static_assert((std::is_base_of_v<BView, Views> && ...), "children must be views");
        (AddChild(views), ...);
    }
    QWidget* CreateWidget() override;

private:
    Direction fDirection;
};

class VGroup : public MGroup {
public:
    template <class... Views>
    explicit VGroup(minimax constraint, Views*... views) : MGroup(Vertical, constraint)
    {
        AddAll(views...);
    }
    // Chosen when the first argument is a view pointer or there is none, since a minimax cannot
    // match Views*.
    template <class... Views> explicit VGroup(Views*... views) : MGroup(Vertical, minimax())
    {
        AddAll(views...);
    }
};

class HGroup : public MGroup {
public:
    template <class... Views>
    explicit HGroup(minimax constraint, Views*... views) : MGroup(Horizontal, constraint)
    {
        AddAll(views...);
    }
    template <class... Views> explicit HGroup(Views*... views) : MGroup(Horizontal, minimax())
    {
        AddAll(views...);
    }
};
