/*
 * Keeps the tree of views and carries their state to the Qt widgets. Values are stored in a
 * view_state under its lock; view_changed lists a changed state as dirty with its window and posts
 * one sync, and sync_window_now then runs each listed state's apply. Tasks and messages go the
 * other way, through the window's port. A state refers to its window only weakly, so without one
 * nothing is synced or posted.
 */
#include "View.h"
#include "GuiPrivate.h"
#include "ViewPrivate.h"
#include "WindowPrivate.h"

#include <QApplication>
#include <QMetaObject>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>

bool view_state::SetText(const std::string& bytes)
{
    std::lock_guard<std::mutex> guard(lock);
    if (text == bytes)
        return false;
    text = bytes;
    // The flag was worked out for the old text and falls with it; an equal text has returned above
    // and keeps it.
    latin1OfText = false;
    return true;
}

std::string view_state::Text()
{
    std::lock_guard<std::mutex> guard(lock);
    return text;
}

void view_state::SetIndex(int32 value)
{
    std::lock_guard<std::mutex> guard(lock);
    index = value;
}

int32 view_state::Index()
{
    std::lock_guard<std::mutex> guard(lock);
    return index;
}

BRect window_shared::Frame()
{
    std::lock_guard<std::mutex> guard(lock);
    return frame;
}

// The screen need not follow faster than it is drawn: while a handler keeps
// changing texts (an ALL batch), the widgets take them once a frame.
static const std::chrono::milliseconds kFrame(16);

void sync_window_now(const std::shared_ptr<window_shared>& window)
{
    std::vector<std::shared_ptr<view_state>> dirty;
    {
        std::lock_guard<std::mutex> guard(window->lock);
        // The list is taken and the flags are cleared before any apply runs. A change made
        // meanwhile finds its state clean, lists it again and posts a new sync, so it is not lost.
        dirty.swap(window->dirty);
        window->syncPosted = false;
        window->lastSync = std::chrono::steady_clock::now();
        for (auto& state : dirty)
            state->dirty = false;
    }
    for (auto& state : dirty) {
        if (state->apply && state->widget)
            state->apply(*state);
    }
}

void view_changed(const std::shared_ptr<view_state>& state)
{
    std::shared_ptr<window_shared> window = state->window.lock();
    if (!window)
        return;
    {
        std::lock_guard<std::mutex> guard(window->lock);
        if (!window->built)
            return; // the widgets read every state when they are made
        if (!state->dirty) {
            state->dirty = true;
            window->dirty.push_back(state);
        }
        // One posted sync serves every state listed before it runs: three views changed in a row
        // make three entries but one post.
        if (window->syncPosted)
            return;
        window->syncPosted = true;
    }
    gui_post([window] {
        std::chrono::steady_clock::duration since;
        {
            std::lock_guard<std::mutex> guard(window->lock);
            since = std::chrono::steady_clock::now() - window->lastSync;
        }
        // If the last sync was 5 ms ago, the timer waits the remaining 11 ms. Until a sync runs,
        // syncPosted stays set and further changes just join the list.
        if (since >= kFrame)
            sync_window_now(window);
        else
            QTimer::singleShot(
                std::chrono::duration_cast<std::chrono::milliseconds>(kFrame - since), qApp,
                [window] { sync_window_now(window); });
    });
}

bool post_to_window(const std::shared_ptr<view_state>& state, std::function<void()> task)
{
    std::shared_ptr<window_shared> window = state->window.lock();
    // False tells the caller that nothing was queued; the key filter of the text fields then
    // leaves the key to the widget.
    if (!window || !window->port)
        return false;
    return window->port->PostTask(std::move(task));
}

bool post_message_to_window(const std::shared_ptr<view_state>& state, const BMessage& message)
{
    std::shared_ptr<window_shared> window = state->window.lock();
    if (!window || !window->port)
        return false;
    return window->port->PostMessage(message);
}

BView::BView(const char* name) : fName(name ? name : ""), fState(std::make_shared<view_state>()) {}

BView::~BView()
{
    for (BView* child : fChildren)
        delete child;
}

void BView::AddChild(BView* child, BView* before)
{
    if (child == nullptr)
        return;
    auto at = std::find(fChildren.begin(), fChildren.end(), before);
    // A `before` that is not a child makes find return the end, so the view is appended, as it is
    // for null.
    fChildren.insert(before ? at : fChildren.end(), child);
    child->fParent = this;
    if (fWindow)
        child->SetWindow(fWindow);
}

BView* BView::ChildAt(int32 index) const
{
    if (index < 0 || index >= CountChildren())
        return nullptr;
    return fChildren[static_cast<size_t>(index)];
}

void BView::SetWindow(BWindow* window)
{
    fWindow = window;
    // The state gets the window's shared part, not the BWindow itself, so other threads need not
    // touch the window. Null cuts the tie for the whole subtree.
    fState->window = window ? BWindow::Private(window).Shared() : std::shared_ptr<window_shared>();
    for (BView* child : fChildren)
        child->SetWindow(window);
}

void BView::SetName(const char* name)
{
    fName = name ? name : "";
}

BView* BView::FindView(const char* name) const
{
    if (name == nullptr)
        return nullptr;
    if (fName == name || fAccessibleName == name)
        return const_cast<BView*>(this);
    for (BView* child : fChildren) {
        if (BView* found = child->FindView(name))
            return found;
    }
    return nullptr;
}

void BView::SetAccessibleName(const char* name)
{
    // Set while the tree is built, before the widgets exist.
    fAccessibleName = name ? name : "";
}

void BView::SetAccessibleDescription(const char* text)
{
    std::lock_guard<std::mutex> guard(fState->lock);
    fState->description = text ? text : "";
}

void BView::SetEmphasis(const char* note)
{
    {
        std::lock_guard<std::mutex> guard(fState->lock);
        // Only null takes the mark away; an empty note still marks the view.
        fState->emphasized = note != nullptr;
        fState->emphasisNote = note ? note : "";
    }
    if (QCoreApplication::instance() == nullptr)
        return;
    // The task holds the state and not the view, which may be deleted before the task runs.
    std::shared_ptr<view_state> state = fState;
    gui_post([state] { show_emphasis(*state); });
}

QWidget* BView::BuildWidget()
{
    if (fWidget == nullptr) {
        fWidget = CreateWidget();
        fState->widget = fWidget;
        if (!fAccessibleName.empty())
            fWidget->setAccessibleName(display_text(fAccessibleName));
        // Copied out so that the lock is not held during the call into Qt.
        std::string description;
        {
            std::lock_guard<std::mutex> guard(fState->lock);
            description = fState->description;
        }
        if (!description.empty())
            fWidget->setAccessibleDescription(display_text(description));
        // Shows a mark that was set before there was a widget.
        show_emphasis(*fState);
    }
    return fWidget;
}

QWidget* BView::CreateWidget()
{
    // A plain view stacks its children.
    QWidget* widget = new QWidget;
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    for (BView* child : fChildren)
        layout->addWidget(child->BuildWidget());
    return widget;
}
