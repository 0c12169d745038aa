// Views: the nodes of a window's widget tree.
#pragma once

#include "SupportDefs.h"
#include <memory>
#include <string>
#include <vector>

class BWindow;
class QWidget;
struct view_state;

enum alignment { B_ALIGN_LEFT, B_ALIGN_RIGHT, B_ALIGN_CENTER };

class BView {
public:
    explicit BView(const char* name = nullptr);
    virtual ~BView(); // deletes the children
    BView(const BView&) = delete;
    BView& operator=(const BView&) = delete;

    void AddChild(BView* child, BView* before = nullptr);
    int32 CountChildren() const { return static_cast<int32>(fChildren.size()); }
    BView* ChildAt(int32 index) const;
    BView* Parent() const { return fParent; }
    BWindow* Window() const { return fWindow; }
    const char* Name() const { return fName.c_str(); }
    // Set while the tree is built; the name is the program's own, never shown.
    void SetName(const char* name);
    // This view or the first below it (depth first, in child order) whose
    // accessible name or name is `name`; null when none is. Finding views
    // by name keeps working when a view is added or moved.
    BView* FindView(const char* name) const;

    // What a screen reader calls the view; by default its label or text.
    void SetAccessibleName(const char* name);
    const char* AccessibleName() const { return fAccessibleName.c_str(); }
    // What a screen reader adds about the view's purpose.
    void SetAccessibleDescription(const char* text);
    // Marks the view, and all in it, as acting on more than usual: it is
    // drawn in the desktop's highlight colour and the buttons in it tell a
    // screen reader `note`. Null takes the mark away. Sizes and texts stay
    // as they are. Any thread.
    void SetEmphasis(const char* note);

    // GUI thread only: the real widget, null until the window is shown.
    QWidget* Widget() const { return fWidget; }
    // GUI thread: builds this view's widget and its children's, once; a
    // CreateWidget calls it for each child it places.
    QWidget* BuildWidget();

    // The kits' own access to the view's state (ViewPrivate.h).
    class Private;

protected:
    // GUI thread: makes this view's own widget, building the children's
    // widgets with BuildWidget() and placing them in it.
    virtual QWidget* CreateWidget();

private:
    friend class BWindow;
    friend class Private;
    void SetWindow(BWindow* window);

    std::string fName;
    std::string fAccessibleName;
    BView* fParent = nullptr;
    BWindow* fWindow = nullptr;
    std::vector<BView*> fChildren;
    QWidget* fWidget = nullptr;
    std::shared_ptr<view_state> fState;
};
