// The layout side of the leaf widgets: the kit's widget plus its constraint.
#include "MButton.h"
#include "MStringView.h"
#include "MTextControl.h"
#include "MWindow.h"
#include "Space.h"

#include <QSizePolicy>
#include <QWidget>

MButton::MButton(const char* label, BMessage* message, BLooper*, minimax constraint)
    : BButton(label, message), MView(constraint)
{
}

QWidget* MButton::CreateWidget()
{
    QWidget* widget = BButton::CreateWidget();
    ApplyConstraint(widget);
    return widget;
}

QWidget* MTextControl::CreateWidget()
{
    QWidget* widget = BTextControl::CreateWidget();
    ApplyConstraint(widget);
    return widget;
}

QWidget* MStringView::CreateWidget()
{
    QWidget* widget = BStringView::CreateWidget();
    ApplyConstraint(widget);
    return widget;
}

QWidget* Space::CreateWidget()
{
    auto* widget = new QWidget;
    widget->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    ApplyConstraint(widget);
    return widget;
}

MWindow::MWindow(BRect frame, const char* title, window_type type, uint32 flags, uint32 workspaces)
    : BWindow(frame, title, type, flags, workspaces)
{
}
