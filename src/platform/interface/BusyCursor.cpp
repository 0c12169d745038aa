// The busy cursor: the GUI thread looks at the window's queue a few times a
// second, and when one item has been in hand for longer than a moment (an
// ALL batch over many files) it shows the wait cursor until the window's
// thread is free again. An alert that the handler waits on is not "busy":
// the user is being asked something.
#include "BusyCursor.h"
#include "GuiPrivate.h"
#include "LooperPort.h"
#include "ViewPrivate.h"

#include <QApplication>
#include <QCursor>
#include <QMessageBox>
#include <QTimer>

#include <chrono>

namespace {

constexpr auto kMoment = std::chrono::milliseconds(200);

bool alert_showing()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && qobject_cast<QMessageBox*>(widget))
            return true;
    }
    return false;
}

class BusyWatch : public QObject {
public:
    BusyWatch(QWidget* host, std::shared_ptr<window_shared> shared)
        : QObject(host), fHost(host), fShared(std::move(shared))
    {
        auto* timer = new QTimer(this);
        timer->setInterval(50);
        QObject::connect(timer, &QTimer::timeout, this, [this] { Look(); });
        timer->start();
    }
    ~BusyWatch() override { Show(false); }

private:
    void Look()
    {
        std::shared_ptr<looper_port> port = fShared->port;
        if (!port)
            return;
        uint64 posted, handled;
        {
            std::lock_guard<std::mutex> guard(port->lock);
            posted = port->posted;
            handled = port->handled;
        }
        auto now = std::chrono::steady_clock::now();
        bool inHand = posted > handled && !port->IsClosed();
        if (!inHand || handled != fHandled) {
            fHandled = handled;
            fSince = now;
        }
        Show(inHand && now - fSince > kMoment && fHost->isVisible() && !alert_showing());
    }

    void Show(bool busy)
    {
        if (busy == fBusy)
            return;
        fBusy = busy;
        if (busy)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        else
            QApplication::restoreOverrideCursor();
    }

    QWidget* fHost;
    std::shared_ptr<window_shared> fShared;
    uint64 fHandled = 0;
    std::chrono::steady_clock::time_point fSince;
    bool fBusy = false;
};

} // namespace

void watch_busy(QWidget* host, std::shared_ptr<window_shared> shared)
{
    new BusyWatch(host, std::move(shared));
}
