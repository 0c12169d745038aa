// The layout side of the leaf widgets: the kit's widget plus its constraint.
#include "MButton.h"
#include "MStringView.h"
#include "MTextControl.h"
#include "MWindow.h"
#include "Space.h"

#include <Gui.h>
#include <ViewPrivate.h>
#include <ViewState.h>

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QSizePolicy>
#include <QStyle>
#include <QWidget>

namespace {

// A text too long for its place is cut in the middle, where a path or a file
// name says least, and given whole as tooltip and, unless the program gave
// the view a description of its own, as the screen reader's description.
// The label keeps its size hints: only the drawing changes.
class MiddleElision : public QObject {
public:
    MiddleElision(QLabel* label, std::shared_ptr<view_state> state)
        : QObject(label), fLabel(label), fState(std::move(state))
    {
    }

    void Update()
    {
        QString full = fLabel->text();
        bool cut = fLabel->fontMetrics().horizontalAdvance(full) > fLabel->contentsRect().width();
        QString shown = cut ? full : QString();
        if (fLabel->toolTip() != shown)
            fLabel->setToolTip(shown);
        if (!view_has_description(fState) && fLabel->accessibleDescription() != shown)
            fLabel->setAccessibleDescription(shown);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::Resize:
        case QEvent::FontChange:
        case QEvent::Show:
            Update();
            return false;
        case QEvent::Paint: {
            QPainter painter(fLabel);
            QRect area = fLabel->contentsRect();
            QString shown =
                fLabel->fontMetrics().elidedText(fLabel->text(), Qt::ElideMiddle, area.width());
            fLabel->style()->drawItemText(&painter, area, static_cast<int>(fLabel->alignment()),
                                          fLabel->palette(), fLabel->isEnabled(), shown,
                                          fLabel->foregroundRole());
            return true;
        }
        default:
            return false;
        }
    }

private:
    QLabel* fLabel;
    std::shared_ptr<view_state> fState;
};

} // namespace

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
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        auto* elision = new MiddleElision(label, Private(this).State());
        label->installEventFilter(elision);
        // A new text may no longer fit, or fit again.
        QPointer<MiddleElision> watch(elision);
        add_view_change_hook(Private(this).State(), [watch] {
            if (watch)
                watch->Update();
        });
    }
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
