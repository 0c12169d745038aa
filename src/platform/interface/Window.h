// Windows: a looper with a widget tree on the screen.
#pragma once

#include "Looper.h"
#include "Rect.h"

class BView;
struct window_shared;

enum window_type { B_TITLED_WINDOW = 1 };
enum : uint32 {
    B_NOT_MOVABLE = 0x00000001,
    B_NOT_CLOSABLE = 0x00000020,
    B_NOT_ZOOMABLE = 0x00000040,
    B_NOT_MINIMIZABLE = 0x00004000,
    B_NOT_RESIZABLE = 0x00000002,
};
enum : uint32 { B_CURRENT_WORKSPACE = 0 };

// Commands with keys of their own on every desktop. The keys are the
// desktop's (its toolkit's standard keys); the usual ones are given.
enum standard_shortcut {
    B_SAVE_SHORTCUT,      // Ctrl+S
    B_REFRESH_SHORTCUT,   // F5, Ctrl+R
    B_BACK_SHORTCUT,      // Alt+Left
    B_FORWARD_SHORTCUT,   // Alt+Right
    B_PAGE_UP_SHORTCUT,   // Page Up, where the focused view does not take it
    B_PAGE_DOWN_SHORTCUT, // Page Down, likewise
};

class BWindow : public BLooper {
public:
    BWindow(BRect frame, const char* title, window_type type, uint32 flags,
            uint32 workspaces = B_CURRENT_WORKSPACE);
    ~BWindow() override;

    // Puts the window on screen and starts its thread. A thread of no
    // looper that shows it may go on using it (take its Thread()) until
    // that thread next waits (wait_for_thread, snooze, gui_call), shows
    // another window or ends, even if the window quits at once.
    virtual void Show();
    void Quit() override;

    // The content area in screen coordinates, edges inclusive; readable from
    // any thread. MoveTo places the content area's left-top corner.
    BRect Frame() const;
    void MoveTo(BPoint where);
    void MoveTo(float x, float y) { MoveTo(BPoint(x, y)); }

    // Builds the view's widgets on the GUI thread (waiting for it when called
    // from another thread) and sizes the window to them.
    void AddChild(BView* view, BView* before = nullptr);
    BView* ChildAt(int32 index) const;
    int32 CountChildren() const;
    // The first view of the window found by BView::FindView; null when none.
    BView* FindView(const char* name) const;
    // Once the views are added: the keys of `shortcut` send `message`
    // (taken) to the window, and a button in it that sends a message of
    // the same code tells a screen reader the keys. Every window also
    // closes on the desktop's Close keys (Ctrl+W), as by its close box.
    void AddShortcut(standard_shortcut shortcut, BMessage* message);
    const char* Title() const;
    uint32 Flags() const;
    bool IsShown() const;

    // The kits' own access to the window's state (WindowPrivate.h).
    class Private;

private:
    friend class Private;

    std::shared_ptr<window_shared> fShared;
    std::vector<BView*> fViews;
};
