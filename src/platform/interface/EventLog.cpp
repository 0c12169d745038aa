// With PELKORIN_EVENT_LOG=FILE, every input and focus event that reaches
// a window's widgets is written to FILE, one line each, in the order Qt
// delivers them: for finding out what a window was given when, on a real
// desktop, when a key or a click seems lost.
#include "EventLog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDateTime>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWindow>

#include <cstdio>
#include <cstdlib>

namespace {

QString name_of(QObject* object)
{
    if (auto* window = qobject_cast<QWindow*>(object)) {
        QString shown = window->isVisible() ? "" : " hidden";
        return QStringLiteral("window'%1'%2").arg(window->title(), shown);
    }
    auto* widget = qobject_cast<QWidget*>(object);
    if (widget == nullptr)
        return QStringLiteral("-");
    QString name = widget->accessibleName();
    if (name.isEmpty())
        name = widget->windowTitle();
    return QStringLiteral("%1'%2'").arg(QString::fromLatin1(widget->metaObject()->className()),
                                        name);
}

// A key's line: press or release, the key, the modifiers, whether it repeats,
// the X server's time.
static QString key_line(const QKeyEvent* key)
{
    return QStringLiteral("%1 key=0x%2 mods=0x%3 repeat=%4 xtime=%5")
        .arg(key->type() == QEvent::KeyPress ? "KeyPress" : "KeyRelease")
        .arg(key->key(), 0, 16)
        .arg(int(key->modifiers()), 0, 16)
        .arg(key->isAutoRepeat())
        .arg(key->timestamp());
}

// A button's line: press or release, the button, the modifiers, the X
// server's time, where on the screen.
static QString mouse_line(const QMouseEvent* mouse)
{
    QPoint at = mouse->globalPosition().toPoint();
    return QStringLiteral("%1 button=%2 mods=0x%3 xtime=%4 at %5,%6")
        .arg(mouse->type() == QEvent::MouseButtonPress ? "MousePress" : "MouseRelease")
        .arg(int(mouse->button()))
        .arg(int(mouse->modifiers()), 0, 16)
        .arg(mouse->timestamp())
        .arg(at.x())
        .arg(at.y());
}

class EventLog : public QObject {
public:
    EventLog(QWidget* host, FILE* file) : QObject(host), fHost(host), fFile(file) {}
    ~EventLog() override { std::fclose(fFile); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Keys and buttons as the platform hands them to a window, once
        // each (on their way to the widgets Qt sends copies up the parents);
        // focus and activation as the widgets are told of them.
        bool input = false;
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
            input = true;
            break;
        default:
            break;
        }
        if (input ? !watched->isWindowType() : !watched->isWidgetType())
            return false;
        QString what;
        QObject* target = watched;
        switch (event->type()) {
        case QEvent::Show:
            if (watched == fHost && !fButtonsWatched) {
                fButtonsWatched = true;
                WatchButtons();
            }
            return false;
        case QEvent::KeyPress:
        case QEvent::KeyRelease: {
            target = QApplication::focusWidget();
            what = key_line(static_cast<QKeyEvent*>(event));
            break;
        }
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            what = mouse_line(mouse);
            target = QApplication::widgetAt(mouse->globalPosition().toPoint());
            break;
        }
        case QEvent::MouseButtonDblClick:
            // Made by Qt from a press at the window, for the widget it goes to.
            what = QStringLiteral("MouseDoubleClick button=%1 mods=0x%2")
                       .arg(int(static_cast<QMouseEvent*>(event)->button()))
                       .arg(int(static_cast<QMouseEvent*>(event)->modifiers()), 0, 16);
            break;
        case QEvent::FocusIn:
        case QEvent::FocusOut:
            what = QStringLiteral("%1 reason=%2")
                       .arg(event->type() == QEvent::FocusIn ? "FocusIn" : "FocusOut")
                       .arg(int(static_cast<QFocusEvent*>(event)->reason()));
            break;
        // Every widget is told; the window's own line is enough.
        case QEvent::WindowActivate:
        case QEvent::WindowDeactivate:
            if (!static_cast<QWidget*>(watched)->isWindow())
                return false;
            what = event->type() == QEvent::WindowActivate ? QStringLiteral("WindowActivate")
                                                           : QStringLiteral("WindowDeactivate");
            break;
        default:
            return false;
        }
        QString in = input ? " in " + name_of(watched) : QString();
        std::fprintf(fFile, "%lld %s%s to %s focus %s active %d modal %s popup %s\n", Now(),
                     qPrintable(what), qPrintable(in), qPrintable(name_of(target)),
                     qPrintable(name_of(QApplication::focusWidget())), fHost->isActiveWindow(),
                     qPrintable(name_of(QApplication::activeModalWidget())),
                     qPrintable(name_of(QApplication::activePopupWidget())));
        std::fflush(fFile);
        return false;
    }

private:
    // Each button's click, as the button saw it.
    void WatchButtons()
    {
        for (auto* button : fHost->findChildren<QAbstractButton*>()) {
            connect(button, &QAbstractButton::clicked, this, [this, button] {
                std::fprintf(fFile, "%lld clicked %s\n", Now(), qPrintable(name_of(button)));
                std::fflush(fFile);
            });
        }
    }

    // Wall-clock milliseconds, to set beside the times of what a test sent.
    static long long Now() { return QDateTime::currentMSecsSinceEpoch() % 1000000000; }

    QWidget* fHost;
    FILE* fFile;
    bool fButtonsWatched = false;
};

} // namespace

void install_event_log(QWidget* host)
{
    const char* path = std::getenv("PELKORIN_EVENT_LOG");
    if (path == nullptr || *path == '\0')
        return;
    FILE* file = std::fopen(path, "a");
    if (file == nullptr)
        return;
    qApp->installEventFilter(new EventLog(host, file));
}
