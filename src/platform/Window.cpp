#include "Window.h"
#include "Application.h"
#include "Drop.h"
#include "GuiPrivate.h"
#include "LooperPrivate.h"
#include "View.h"
#include "WindowPrivate.h"

#include <Entry.h>

#include <QApplication>
#include <QGuiApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QMoveEvent>
#include <QResizeEvent>
#include <QUrl>
#include <QVBoxLayout>

bool is_modifier_key(int key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_CapsLock:
        return true;
    default:
        return false;
    }
}

namespace {

int32 kit_modifiers(Qt::KeyboardModifiers mods)
{
    int32 result = 0;
    if (mods & Qt::ShiftModifier)
        result |= 0x01;
    if (mods & Qt::AltModifier)
        result |= 0x02;
    if (mods & Qt::ControlModifier)
        result |= 0x04;
    if (mods & Qt::MetaModifier)
        result |= 0x40;
    return result;
}

// Sees every key event of the application and tells the window of each
// press and release of a modifier key in it. Key events travel up from the
// focus widget; only their first stop counts, so that one press is one message.
//
// A release can happen where the window does not see it: in another program
// after Alt+Tab, in an alert, under another program's grab. So when the
// window loses the focus it is told of the release of every modifier it was
// told is down, and when it gets the focus back (or a click comes with other
// modifiers than it was told of) of the press of every one held now: its
// picture of the keys is then as if it had seen every press and release.
class ModifierFilter : public QObject {
public:
    ModifierFilter(QWidget* host, std::shared_ptr<window_shared> shared)
        : QObject(host), fHost(host), fShared(std::move(shared))
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!watched->isWidgetType())
            return false;
        QWidget* widget = static_cast<QWidget*>(watched);
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease: {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->isAutoRepeat() || !is_modifier_key(key->key()))
                return false;
            if (widget != FirstStop(widget))
                return false;
            Post(kit_modifiers(key->modifiers()));
            return false;
        }
        case QEvent::MouseButtonPress:
            if (FirstStop(widget) != nullptr)
                CatchUp(kit_modifiers(static_cast<QMouseEvent*>(event)->modifiers()));
            return false;
        case QEvent::WindowActivate:
            if (widget == fHost)
                CatchUp(kit_modifiers(QGuiApplication::queryKeyboardModifiers()));
            return false;
        case QEvent::WindowDeactivate:
            if (widget == fHost)
                CatchUp(0);
            return false;
        default:
            return false;
        }
    }

private:
    // Where a key event on `widget` first stops when the widget belongs to
    // the window (or to a menu the window opened), else nullptr.
    QWidget* FirstStop(QWidget* widget) const
    {
        QWidget* top = widget->window();
        if (top == fHost)
            return fHost->focusWidget() ? fHost->focusWidget() : fHost;
        for (QWidget* popup = top; popup->windowType() == Qt::Popup;) {
            QWidget* parent = popup->parentWidget();
            if (parent == nullptr)
                return nullptr;
            if (parent->window() == fHost)
                return top->focusWidget() ? top->focusWidget() : top;
            popup = parent->window();
        }
        return nullptr;
    }

    void Post(int32 modifiers)
    {
        fReported = modifiers;
        BMessage message(B_MODIFIERS_CHANGED);
        message.AddInt32("modifiers", modifiers);
        looper_item item;
        item.message = new BMessage(message);
        fShared->port->Push(std::move(item));
    }

    // One message per key that changed unseen, releases first.
    void CatchUp(int32 held)
    {
        static const int32 kKeys[] = {0x01, 0x02, 0x04, 0x40};
        for (int32 bit : kKeys) {
            if ((fReported & bit) && !(held & bit))
                Post(fReported & ~bit);
        }
        for (int32 bit : kKeys) {
            if (!(fReported & bit) && (held & bit))
                Post(fReported | bit);
        }
    }

    QWidget* fHost;
    std::shared_ptr<window_shared> fShared;
    // GUI thread: the modifiers the window was last told of.
    int32 fReported = 0;
};

Qt::WindowFlags qt_flags(uint32 flags)
{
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
    return QRect(static_cast<int>(frame.left), static_cast<int>(frame.top), size.width(),
                 size.height());
}

} // namespace

HostWidget::HostWidget(std::shared_ptr<window_shared> shared)
    : fShared(std::move(shared)), fModifierFilter(nullptr)
{
    setAcceptDrops(true);
    watch_busy(this, fShared);
    fModifierFilter = new ModifierFilter(this, fShared);
    qApp->installEventFilter(fModifierFilter);
}

HostWidget::~HostWidget() = default;

void HostWidget::NoteGeometry()
{
    QRect g = geometry();
    std::lock_guard<std::mutex> guard(fShared->lock);
    fShared->frame = BRect(g.x(), g.y(), g.x() + g.width() - 1, g.y() + g.height() - 1);
}

void HostWidget::closeEvent(QCloseEvent* event)
{
    // The window's thread decides: QuitRequested, then Quit.
    event->ignore();
    looper_item item;
    item.message = new BMessage(B_QUIT_REQUESTED);
    if (!fShared->port->Push(std::move(item)))
        hide();
}

void HostWidget::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    NoteGeometry();
}

void HostWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    NoteGeometry();
}

static QStringList local_files(const QMimeData* data)
{
    QStringList paths;
    if (data == nullptr || !data->hasUrls())
        return paths;
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile())
            paths << url.toLocalFile();
    }
    return paths;
}

void HostWidget::dragEnterEvent(QDragEnterEvent* event)
{
    fDragged = local_files(event->mimeData());
    if (!fDragged.isEmpty())
        event->acceptProposedAction();
}

void HostWidget::dragMoveEvent(QDragMoveEvent* event)
{
    if (!fDragged.isEmpty())
        event->acceptProposedAction();
}

void HostWidget::dragLeaveEvent(QDragLeaveEvent* event)
{
    fDragged.clear();
    QWidget::dragLeaveEvent(event);
}

void HostWidget::dropEvent(QDropEvent* event)
{
    QStringList paths = local_files(event->mimeData());
    // Over XDND the data may no longer be readable once the drop comes: the
    // files are those that entered.
    if (paths.isEmpty())
        paths = fDragged;
    fDragged.clear();
    if (paths.isEmpty())
        return;
    event->acceptProposedAction();
    DropFiles(paths);
}

void HostWidget::DropFiles(const QStringList& localPaths)
{
    BMessage message(B_SIMPLE_DATA);
    drop_hook hook = current_drop_hook();
    for (const QString& path : localPaths) {
        entry_ref ref;
        if (get_ref_for_path(QFile::encodeName(path).constData(), &ref) != B_OK)
            continue;
        if (hook)
            hook(ref.path());
        message.AddRef("refs", &ref);
    }
    looper_item item;
    item.message = new BMessage(message);
    fShared->port->Push(std::move(item));
}

BWindow::BWindow(BRect frame, const char* title, window_type, uint32 flags, uint32)
    : BLooper(title), fShared(std::make_shared<window_shared>())
{
    fShared->frame = frame;
    fShared->title = title ? title : "";
    fShared->flags = flags;
    fShared->port = Port();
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
    auto at = std::find(fViews.begin(), fViews.end(), before);
    fViews.insert(before ? at : fViews.end(), view);
    view->SetWindow(this);
    if (QCoreApplication::instance() == nullptr)
        return;
    std::shared_ptr<window_shared> shared = fShared;
    std::vector<BView*> views = fViews;
    gui_call([shared, views, view] {
        if (!shared->host) {
            auto* host = new HostWidget(shared);
            host->setWindowFlags(qt_flags(shared->flags));
            host->setWindowTitle(display_text(shared->title));
            auto* layout = new QVBoxLayout(host);
            layout->setContentsMargins(0, 0, 0, 0);
            shared->host = host;
        }
        HostWidget* host = shared->host;
        auto* layout = static_cast<QVBoxLayout*>(host->layout());
        int index = static_cast<int>(std::find(views.begin(), views.end(), view) - views.begin());
        layout->insertWidget(index, view->BuildWidget());
        host->adjustSize();
        BRect frame = shared->Frame();
        host->setGeometry(content_rect(frame, host->size()));
        std::lock_guard<std::mutex> guard(shared->lock);
        QSize size = host->size();
        shared->frame.right = shared->frame.left + size.width() - 1;
        shared->frame.bottom = shared->frame.top + size.height() - 1;
        shared->built = true;
    });
}

BView* BWindow::ChildAt(int32 index) const
{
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
    bool first = Thread() < 0;
    if (QCoreApplication::instance() != nullptr) {
        gui_call([shared] {
            if (!shared->host)
                return;
            HostWidget* host = shared->host;
            host->setGeometry(content_rect(shared->Frame(), host->size()));
            host->show();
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
    Run();
    // Shown means running too: whoever sees it shown may take Thread(). From
    // here on the window may be gone; only the shared state is used.
    std::lock_guard<std::mutex> guard(shared->lock);
    shared->shown = true;
}

void BWindow::Quit()
{
    std::shared_ptr<window_shared> shared = fShared;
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
        fShared->frame = BRect(where.x, where.y, where.x + width, where.y + height);
        if (!fShared->built)
            return;
    }
    std::shared_ptr<window_shared> shared = fShared;
    gui_post([shared, where] {
        if (shared->host)
            shared->host->setGeometry(QRect(static_cast<int>(where.x), static_cast<int>(where.y),
                                            shared->host->width(), shared->host->height()));
    });
}
