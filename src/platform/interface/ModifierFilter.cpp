// The window's picture of the modifier keys, kept right across focus
// changes and events it never sees.
#include "LooperPort.h"
#include "Message.h"
#include "ModifierFilter.h"
#include "ViewPrivate.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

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
        // A second press within the double-click interval reaches the
        // widgets as a double click, which a button takes as a press: a
        // release missed before it must be caught up on all the same.
        case QEvent::MouseButtonDblClick:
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
        fShared->port->PostMessage(message);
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

} // namespace

void install_modifier_filter(QWidget* host, std::shared_ptr<window_shared> shared)
{
    qApp->installEventFilter(new ModifierFilter(host, std::move(shared)));
}
