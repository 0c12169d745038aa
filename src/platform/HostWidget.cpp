// The window's top-level widget: it tells the window's thread of closing,
// moving, resizing and files dropped, and never decides for it.
#include "Application.h"
#include "Drop.h"
#include "GuiPrivate.h"
#include "LooperPrivate.h"
#include "WindowPrivate.h"

#include <Entry.h>

#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QMoveEvent>
#include <QResizeEvent>
#include <QUrl>

HostWidget::HostWidget(std::shared_ptr<window_shared> shared)
    : fShared(std::move(shared)), fModifierFilter(nullptr)
{
    setAcceptDrops(true);
    watch_busy(this, fShared);
    fModifierFilter = install_modifier_filter(this, fShared);
    install_event_log(this);
}

HostWidget::~HostWidget() = default;

// Runs on every move and resize, and writes under the lock because the frame is shared. Right and
// bottom are inclusive: a widget at x 10 with width 300 gets right 309.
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
    // The ignored event leaves the widget open until the window's thread acts on this message. If
    // the port refuses it, the widget is hidden here instead.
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

// Null data, or data without local files, gives an empty list, which the drag handlers take as
// nothing to accept.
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
    // Kept for the whole drag: the move handler judges by this list, and the drop falls back on
    // it.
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
    // A drag that has left must not lend its files to a later drop.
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

// A path that yields no ref is left out; the others keep their order as entries of one field.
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
    // The item needs a heap copy, since the local message ends with this call.
    item.message = new BMessage(message);
    fShared->port->Push(std::move(item));
}
