// The public side of the views' and windows' shared state.
#include "ViewState.h"
#include "HostWidget.h"
#include "ViewPrivate.h"

std::string view_text(const std::shared_ptr<view_state>& view)
{
    return view->Text();
}

int32 view_index(const std::shared_ptr<view_state>& view)
{
    return view->Index();
}

void set_view_index(const std::shared_ptr<view_state>& view, int32 index)
{
    view->SetIndex(index);
}

void post_view_index(const std::shared_ptr<view_state>& view, int32 index)
{
    // The index changes only when the window's thread reaches the task, so a read straight after
    // this call may still give the old one. The task keeps the state alive; without a window
    // nothing is set.
    post_to_window(view, [view, index] { view->SetIndex(index); });
}

bool view_has_description(const std::shared_ptr<view_state>& view)
{
    std::lock_guard<std::mutex> guard(view->lock);
    return !view->description.empty();
}

void add_view_change_hook(const std::shared_ptr<view_state>& view, std::function<void()> hook)
{
    // The earlier function is kept and runs first, so hooks add up: after hooks A and B, a sync
    // runs the original apply, then A, then B.
    std::function<void(view_state&)> apply = view->apply;
    view->apply = [apply, hook = std::move(hook)](view_state& state) {
        if (apply)
            apply(state);
        hook();
    };
}

QWidget* view_widget(const std::shared_ptr<view_state>& view)
{
    return view->widget.data();
}

BRect window_frame(const std::shared_ptr<window_shared>& window)
{
    return window->Frame();
}

QWidget* window_host(const std::shared_ptr<window_shared>& window)
{
    return window->host.data();
}
