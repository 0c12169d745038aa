// What every layout object adds to its view: a size constraint.
#pragma once

#include "minimax.h"

class QWidget;

class MView {
public:
    explicit MView(minimax constraint = minimax()) : fConstraint(constraint) {}
    virtual ~MView() = default;
    const minimax& Constraint() const { return fConstraint; }

protected:
    // GUI thread: applies the constraint to the view's widget. A minimum
    // never makes a widget smaller than its content needs.
    void ApplyConstraint(QWidget* widget) const;

private:
    minimax fConstraint;
};
