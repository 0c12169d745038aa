// Kit-internal: the state a view and a window share between the window's
// thread and the GUI thread, as the layout toolkit and the replay reach it
// (BView::Private and BWindow::Private hand it out): only through these
// functions, so the kit keeps its own use of it to itself.
//
// A view's text and index belong to its window's thread; the GUI thread's
// widgets follow them, and what the user does in a widget goes back to the
// window's thread in order with the window's messages.
#pragma once

#include "Rect.h"
#include "SupportDefs.h"

#include <functional>
#include <memory>
#include <string>

class QWidget;
struct view_state;
struct window_shared;

// Any thread: the view's text and index as its window's thread last set them.
std::string view_text(const std::shared_ptr<view_state>& view);
int32 view_index(const std::shared_ptr<view_state>& view);
// The window's thread, or the thread building the window before Show.
void set_view_index(const std::shared_ptr<view_state>& view, int32 index);
// GUI thread: the user chose `index` in the view's widget; it reaches the
// window's thread in turn with the messages posted before it.
void post_view_index(const std::shared_ptr<view_state>& view, int32 index);
// Any thread: whether the program gave the view a screen reader's
// description of its own.
bool view_has_description(const std::shared_ptr<view_state>& view);
// GUI thread: `hook` runs each time the view's widget has taken a change.
void add_view_change_hook(const std::shared_ptr<view_state>& view, std::function<void()> hook);
// GUI thread: the view's widget; null until it is built and once it has gone.
QWidget* view_widget(const std::shared_ptr<view_state>& view);
// GUI thread: replaces a text field's text as typing would. Works on the
// state, which outlives the view.
void type_text(const std::shared_ptr<view_state>& view, const std::string& bytes);

// Any thread: the window's content area in screen coordinates.
BRect window_frame(const std::shared_ptr<window_shared>& window);
// GUI thread: the window's top-level widget; null once it has gone.
QWidget* window_host(const std::shared_ptr<window_shared>& window);
