/*
 * Splits a window into a looper object that holds the list of views and a shared state with the
 * frame, title, flags and host widget. Tasks for the GUI thread carry their own reference to that
 * state, so they can still run once the window object has gone. Widget work goes through gui_call
 * where the caller needs it finished, and through gui_post where it does not. The first view added
 * creates the host widget; Show() then places and shows it before starting the looper's thread, so
 * a window shown without views runs with nothing on screen.
 */
#include "Window.h"
#include "Application.h"
#include "Cascade.h"
#include "Control.h"
#include "Fonts.h"
#include "GuiPrivate.h"
#include "HostWidget.h"
#include "LooperPrivate.h"
#include "Shortcuts.h"
#include "View.h"
#include "WindowPrivate.h"
#include "WindowRegistry.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QVBoxLayout>

namespace {

Qt::WindowFlags qt_flags(uint32 flags)
{
    // CustomizeWindowHint turns off Qt's default decorations, so a title bar button appears only
    // if its hint is added below. The B_NOT_ flags are negative: 0x60 (not closable, not zoomable)
    // leaves just the minimize button.
    Qt::WindowFlags result =
        Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint;
    if (!(flags & B_NOT_CLOSABLE))
        result |= Qt::WindowCloseButtonHint;
    if (!(flags & B_NOT_MINIMIZABLE))
        result |= Qt::WindowMinimizeButtonHint;
    if (!(flags & B_NOT_ZOOMABLE))
        result |= Qt::WindowMaximizeButtonHint;
    return result;
}

QRect content_rect(const BRect& frame, QSize size)
{
    // Only the left-top corner comes from `frame`; its fractions are cut off, so 10.7 becomes 10.
    return QRect(static_cast<int>(frame.left), static_cast<int>(frame.top), size.width(),
                 size.height());
}

} // namespace

BWindow::BWindow(BRect frame, const char* title, window_type, uint32 flags, uint32)
    : BLooper(title), fShared(std::make_shared<window_shared>())
{
    fShared->frame = frame;
    fShared->title = title ? title : "";
    fShared->flags = flags;
    fShared->port = BLooper::Private(this).Port();
    // Registered last, when the shared state is already filled in.
    register_window(this);
}

BWindow::~BWindow()
{
    unregister_window(this);
    for (BView* view : fViews) {
        view->SetWindow(nullptr);
        delete view;
    }
    fViews.clear();
    // The task may run after this object is destroyed, so it holds the state itself and not
    // `this`. `host` is a QPointer and reads null if Qt has already deleted the widget.
    std::shared_ptr<window_shared> shared = fShared;
    gui_post([shared] {
        if (shared->host) {
            shared->host->hide();
            shared->host->deleteLater();
        }
    });
}

void BWindow::AddChild(BView* view, BView* before)
{
    if (view == nullptr)
        return;
    // A `before` that is not in the list makes find return the end, so the view is appended just
    // as for null. The window owns the view from here on and deletes it in its destructor.
    auto at = std::find(fViews.begin(), fViews.end(), before);
    fViews.insert(before ? at : fViews.end(), view);
    view->SetWindow(this);
    // Without an application object there are no widgets to build; the view is only listed.
    if (QCoreApplication::instance() == nullptr)
        return;
    std::shared_ptr<window_shared> shared = fShared;
    std::vector<BView*> views = fViews;
    gui_call([shared, views, view] {
        wait_for_fonts();
        if (!shared->host) {
            auto* host = new HostWidget(shared);
            host->setWindowFlags(qt_flags(shared->flags));
            host->setWindowTitle(display_text(shared->title));
            auto* layout = new QVBoxLayout(host);
            layout->setContentsMargins(0, 0, 0, 0);
            add_close_shortcut(host);
            shared->host = host;
        }
        HostWidget* host = shared->host;
        auto* layout = static_cast<QVBoxLayout*>(host->layout());
        // The view's place in the list is its place in the layout: C added before B in A, B gives
        // A, C, B and index 1.
        int index = static_cast<int>(std::find(views.begin(), views.end(), view) - views.begin());
        layout->insertWidget(index, view->BuildWidget());
        // The content decides the size: the frame given to the constructor keeps its left-top
        // corner, while its right and bottom are replaced below.
        host->adjustSize();
        BRect frame = shared->Frame();
        host->setGeometry(content_rect(frame, host->size()));
        // Locked only after setGeometry, which can run the host's move and resize handlers on this
        // same thread; a std::mutex must not be locked twice by one thread.
        std::lock_guard<std::mutex> guard(shared->lock);
        QSize size = host->size();
        // Edges are inclusive, hence the 1 taken off: a host 300 wide at left 100 has its right
        // edge at 399.
        shared->frame.right = shared->frame.left + static_cast<float>(size.width() - 1);
        shared->frame.bottom = shared->frame.top + static_cast<float>(size.height() - 1);
        shared->built = true;
    });
}

// The first button below `views` that sends a message of code `what`.
static BButton* button_sending(const std::vector<BView*>& views, uint32 what)
{
    for (BView* view : views) {
        // A view is tested before its children, and its children before its next sibling, so the
        // first match in depth-first order wins.
        auto* button = dynamic_cast<BButton*>(view);
        if (button != nullptr && button->Message() != nullptr && button->Message()->what == what)
            return button;
        std::vector<BView*> children;
        for (int32 i = 0; i < view->CountChildren(); i++)
            children.push_back(view->ChildAt(i));
        if (BButton* found = button_sending(children, what))
            return found;
    }
    return nullptr;
}

void BWindow::AddShortcut(standard_shortcut shortcut, BMessage* message)
{
    // Owned from the first line, so the message is freed on the early returns too.
    std::unique_ptr<BMessage> owned(message);
    if (owned == nullptr || QCoreApplication::instance() == nullptr)
        return;
    BButton* button = button_sending(fViews, owned->what);
    std::shared_ptr<window_shared> shared = fShared;
    // Capturing by reference works because gui_call returns only after the task has run.
    gui_call([&] {
        if (!shared->host)
            return;
        // The message is destroyed when this function returns, so whatever outlives the call needs
        // its own copy.
        QString keys = add_shortcut(shared->host, shared, shortcut, *owned);
        QWidget* widget = button ? button->Widget() : nullptr;
        if (widget == nullptr || keys.isEmpty())
            return;
        // A second set of keys for the same button joins the first.
        QString said = widget->accessibleDescription();
        // With no description, "Alt+Left" gives "Keys: Alt+Left", and a later "PgUp" makes it
        // "Keys: Alt+Left, PgUp". A description such as "Goes back" is kept and becomes "Goes
        // back; Keys: Alt+Left".
        if (said.isEmpty())
            said = "Keys: " + keys;
        else if (said.startsWith("Keys: "))
            said += ", " + keys;
        else
            said += "; Keys: " + keys;
        widget->setAccessibleDescription(said);
    });
}

BView* BWindow::ChildAt(int32 index) const
{
    // Checked before the cast, which would turn -1 into a huge index.
    if (index < 0 || index >= CountChildren())
        return nullptr;
    return fViews[static_cast<size_t>(index)];
}

int32 BWindow::CountChildren() const
{
    return static_cast<int32>(fViews.size());
}

BView* BWindow::FindView(const char* name) const
{
    for (BView* view : fViews) {
        if (BView* found = view->FindView(name))
            return found;
    }
    return nullptr;
}

const char* BWindow::Title() const
{
    // Points into the shared state's string, so the caller must not keep it beyond the window.
    return fShared->title.c_str();
}

uint32 BWindow::Flags() const
{
    return fShared->flags;
}

bool BWindow::IsShown() const
{
    std::lock_guard<std::mutex> guard(fShared->lock);
    return fShared->shown;
}

void BWindow::Show()
{
    std::shared_ptr<window_shared> shared = fShared;
    // Read before Run() gives the looper a thread; a negative Thread() means it has not been
    // started.
    bool first = Thread() < 0;
    if (QCoreApplication::instance() != nullptr) {
        gui_call([shared, first] {
            if (!shared->host)
                return;
            HostWidget* host = shared->host;
            // The first frame shows what the views hold now, rather than a
            // frame of older texts and a second one at the next sync.
            sync_window_now(shared);
            QRect place = content_rect(shared->Frame(), host->size());
            // Only a first showing is cascaded; showing the window again leaves it at its stored
            // corner.
            if (first && !host->isVisible()) {
                place.moveTopLeft(cascade_corner(host, place.topLeft()));
                // Stores the corner chosen, so that Frame() reports where the window really opens;
                // width and height are carried over.
                std::lock_guard<std::mutex> guard(shared->lock);
                BRect& frame = shared->frame;
                float left = static_cast<float>(place.x()), top = static_cast<float>(place.y());
                frame = BRect(left, top, left + frame.Width(), top + frame.Height());
            }
            host->setGeometry(place);
            host->show();
            // Layouts that showing asked to be redone are done before the
            // first frame, not in a second one. A layout redone asks its
            // parent's in turn (a tab widget's), which Qt keeps for the next
            // pass: a pass a level.
            for (int pass = 0; pass < 4; pass++)
                QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            // The off-screen platform has no stacking order to raise in.
            if (QGuiApplication::platformName() != "offscreen")
                host->raise();
            host->activateWindow();
        });
    }
    // Only a thread of no looper waits on a window it showed, as the file
    // manager's caller does; a looper's thread may idle for ever.
    if (first && !is_gui_thread() && looper_is_current(nullptr))
        hold_for_caller(this);
    // The hold above must come before this: once the thread runs, the window can quit and be
    // deleted before Show() returns.
    Run();
    // Shown means running too: whoever sees it shown may take Thread(). From
    // here on the window may be gone; only the shared state is used.
    {
        std::lock_guard<std::mutex> guard(shared->lock);
        shared->shown = true;
    }
    note_window_shown();
}

void BWindow::Quit()
{
    std::shared_ptr<window_shared> shared = fShared;
    // Posted before BLooper::Quit(), after which this object may be gone.
    gui_post([shared] {
        if (shared->host)
            shared->host->hide();
    });
    BLooper::Quit();
}

BRect BWindow::Frame() const
{
    return fShared->Frame();
}

void BWindow::MoveTo(BPoint where)
{
    {
        std::lock_guard<std::mutex> guard(fShared->lock);
        float width = fShared->frame.Width();
        float height = fShared->frame.Height();
        // Updated at once, so Frame() gives the new corner without waiting for the GUI thread.
        fShared->frame = BRect(where.x, where.y, where.x + width, where.y + height);
        // Before the host is built the stored corner is enough: AddChild() and Show() place the
        // host from it.
        if (!fShared->built)
            return;
    }
    std::shared_ptr<window_shared> shared = fShared;
    // The size is taken from the host when the task runs, so a move does not undo a resize made in
    // the meantime.
    gui_post([shared, where] {
        if (shared->host)
            shared->host->setGeometry(QRect(static_cast<int>(where.x), static_cast<int>(where.y),
                                            shared->host->width(), shared->host->height()));
    });
}
