// Kit-internal: the state a window's thread and the GUI thread share for one
// view and for one window.
//
// The window's thread owns the state: only it (or the thread that builds the
// window, before Show) writes a view's text or tab index, so a handler reads
// back what it wrote without asking the GUI thread. Each write marks the view
// dirty; the GUI thread copies dirty views into their widgets in one batch.
// What the user does in a widget (typing, choosing a tab) travels the other
// way as a task on the window's queue, in order with the button messages.
#pragma once

#include "LooperPort.h"
#include "Rect.h"
#include "SupportDefs.h"
#include "View.h"
#include "ViewState.h"

#include <QPointer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct window_shared;

struct view_state {
    std::mutex lock;
    std::string text;
    int32 index = 0;
    // Guarded by the window's lock.
    bool dirty = false;
    std::weak_ptr<window_shared> window;

    // Guarded by `lock`: the screen reader's description set by the
    // program, and the emphasis (a note for the buttons) while it is on.
    std::string description;
    bool emphasized = false;
    std::string emphasisNote;

    // Window thread: the field stores typed characters as Latin-1 (decided
    // by `latin1First` when the program sets the text, kept through the
    // user's edits).
    bool latin1 = false;
    // Window thread: `latin1` was decided for `text` as it is (no edit has
    // changed the text since), so setting the same text again decides the same.
    bool latin1OfText = false;
    // Window thread: typed text is Latin-1 unless the text is valid UTF-8
    // with a character beyond ASCII (else UTF-8 unless it holds a byte that
    // is not UTF-8); at most `maxBytes` bytes (0: no limit).
    bool latin1First = false;
    size_t maxBytes = 0;
    // Window thread: the texts the field has shown since the program last
    // set it, with the bytes it held then. An edit that brings one back
    // (undo, redo) brings back its bytes, not a new encoding of them.
    std::vector<std::pair<QString, std::string>> history;

    // GUI thread only.
    QPointer<QWidget> widget;
    std::function<void(view_state&)> apply;
    // The text the widget shows, as of its last change.
    QString shown;

    // False when the text was already that.
    bool SetText(const std::string& bytes);
    std::string Text();
    void SetIndex(int32 value);
    int32 Index();
};

class HostWidget;

class BView::Private {
public:
    explicit Private(const BView* view) : fView(view) {}

    // Any thread: the state, which outlives the view. A reference, so that
    // a text's every read and write costs no count of owners: copy it to keep.
    const std::shared_ptr<view_state>& State() const { return fView->fState; }

private:
    const BView* fView;
};

struct window_shared {
    std::mutex lock;
    BRect frame;
    std::string title;
    uint32 flags = 0;
    bool built = false;
    bool shown = false;
    std::vector<std::shared_ptr<view_state>> dirty;
    bool syncPosted = false;
    std::chrono::steady_clock::time_point lastSync;
    std::shared_ptr<looper_port> port;

    // GUI thread only.
    QPointer<HostWidget> host;

    BRect Frame();
};

// GUI thread: draws the view's widget with or without its emphasis.
void show_emphasis(view_state& state);

// Marks the view as changed; its widget follows on the GUI thread.
void view_changed(const std::shared_ptr<view_state>& state);
// GUI thread: the widgets of the window take their views' changes now.
void sync_window_now(const std::shared_ptr<window_shared>& window);
// Posts work to the window that owns the view (a user's edit); false when
// the view has no window or the window has gone.
bool post_to_window(const std::shared_ptr<view_state>& state, std::function<void()> task);
// Posts a message to the window that owns the view.
bool post_message_to_window(const std::shared_ptr<view_state>& state, const BMessage& message);
