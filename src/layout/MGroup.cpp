/*
 * Builds a box layout from the group's children in order, then applies the group's own constraint
 * to the finished box.
 */
#include "MGroup.h"

#include <QBoxLayout>
#include <QWidget>

QWidget* MGroup::CreateWidget()
{
    auto* widget = new QWidget;
    QBoxLayout* layout =
        GetDirection() == Vertical ? static_cast<QBoxLayout*>(new QVBoxLayout) : new QHBoxLayout;
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);
    widget->setLayout(layout);
    for (int32 i = 0; i < CountChildren(); i++) {
        BView* child = ChildAt(i);
        auto* constrained = dynamic_cast<MView*>(child);
        // The cast drops fractions, so weight 1.5 stretches like 1; a plain view counts as 1.
        int stretch = constrained ? static_cast<int>(constrained->Constraint().weight) : 1;
        layout->addWidget(child->BuildWidget(), stretch);
    }
    ApplyConstraint(widget);
    return widget;
}
