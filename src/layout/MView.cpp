#include "MView.h"

#include <QWidget>
#include <algorithm>

static int bound(float value)
{
    return static_cast<int>(std::min<float>(value, QWIDGETSIZE_MAX));
}

void MView::ApplyConstraint(QWidget* widget) const
{
    if (!fConstraint.set || widget == nullptr)
        return;
    // The content's own minimum wins over a smaller constraint, so that a
    // label is never cut ("Comment" in a column of 20 pixels).
    QSize content = widget->minimumSizeHint().expandedTo(QSize(0, 0));
    int minWidth = content.width(), minHeight = content.height();
    if (fConstraint.min_width >= 0)
        minWidth = std::max(minWidth, bound(fConstraint.min_width));
    if (fConstraint.min_height >= 0)
        minHeight = std::max(minHeight, bound(fConstraint.min_height));
    if (fConstraint.min_width >= 0)
        widget->setMinimumWidth(minWidth);
    if (fConstraint.min_height >= 0)
        widget->setMinimumHeight(minHeight);
    if (fConstraint.max_width >= 0)
        widget->setMaximumWidth(std::max(minWidth, bound(fConstraint.max_width)));
    if (fConstraint.max_height >= 0)
        widget->setMaximumHeight(std::max(minHeight, bound(fConstraint.max_height)));
}
