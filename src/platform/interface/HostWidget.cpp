// The window's top-level widget: it tells the window's thread of closing,
// moving, resizing and files dropped, and never decides for it.
#include "HostWidget.h"
#include "Application.h"
#include "BusyCursor.h"
#include "Cascade.h"
#include "Drop.h"
#include "EventLog.h"
#include "GuiPrivate.h"
#include "LooperPort.h"
#include "ModifierFilter.h"

#include <Entry.h>

#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QHideEvent>
#include <QMimeData>
#include <QMoveEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QTimer>
#include <QUrl>

namespace {

// A visual bell as wide as a window manager's border, long enough to be
// seen and short enough not to stand in the way.
constexpr int kFlashWidth = 4;
constexpr int kFlashMilliseconds = 300;

// A band around the window's edge, over the content, that lets every click
// through; it is no widget of the layout, so nothing moves. It goes once the
// flash is over, so that a screen reader never meets it.
class FrameFlash : public QWidget {
public:
    explicit FrameFlash(QWidget* host) : QWidget(host)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        fTimer.setSingleShot(true);
        fTimer.setInterval(kFlashMilliseconds);
        QObject::connect(&fTimer, &QTimer::timeout, this, &QObject::deleteLater);
    }

    void Flash()
    {
        setGeometry(parentWidget()->rect());
        raise();
        show();
        fTimer.start();
    }

    // Its time is up and it is about to go: a new flash needs a new band.
    bool Over() const { return !fTimer.isActive(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // The freedesktop themes' error red (Adwaita's): Qt's palette has
        // no role for an error colour.
        const QColor error(0xc0, 0x1c, 0x28);
        QPainter painter(this);
        QRect r = rect();
        painter.fillRect(QRect(r.left(), r.top(), r.width(), kFlashWidth), error);
        painter.fillRect(QRect(r.left(), r.bottom() - kFlashWidth + 1, r.width(), kFlashWidth),
                         error);
        painter.fillRect(QRect(r.left(), r.top(), kFlashWidth, r.height()), error);
        painter.fillRect(QRect(r.right() - kFlashWidth + 1, r.top(), kFlashWidth, r.height()),
                         error);
    }

private:
    QTimer fTimer;
};

} // namespace

HostWidget::HostWidget(std::shared_ptr<window_shared> shared) : fShared(std::move(shared))
{
    setAcceptDrops(true);
    watch_busy(this, fShared);
    install_modifier_filter(this, fShared);
    install_event_log(this);
}

HostWidget::~HostWidget()
{
    forget_window(this);
}

void HostWidget::NoteGeometry()
{
    QRect g = geometry();
    std::lock_guard<std::mutex> guard(fShared->lock);
    fShared->frame = BRect(static_cast<float>(g.left()), static_cast<float>(g.top()),
                           static_cast<float>(g.right()), static_cast<float>(g.bottom()));
}

void HostWidget::closeEvent(QCloseEvent* event)
{
    // The window's thread decides: QuitRequested, then Quit.
    event->ignore();
    if (!fShared->port->PostMessage(BMessage(B_QUIT_REQUESTED)))
        hide();
}

void HostWidget::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    NoteGeometry();
    note_window_corner(this, geometry().topLeft());
}

void HostWidget::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Minimized is still where it stands; hidden is gone from the screen.
    if (!event->spontaneous())
        forget_window(this);
}

void HostWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (fFlash)
        fFlash->setGeometry(rect());
    NoteGeometry();
}

void HostWidget::FlashFrame()
{
    if (!fFlash || static_cast<FrameFlash*>(fFlash.data())->Over())
        fFlash = new FrameFlash(this);
    static_cast<FrameFlash*>(fFlash.data())->Flash();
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
    fShared->port->PostMessage(message);
}
