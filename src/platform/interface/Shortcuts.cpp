// The desktop's standard keys for a window's commands. Which keys they are
// is the desktop's (Qt's standard keys for its theme), so that Ctrl+S
// saves here as in every other program. A key a focused field takes (a
// text field's own editing keys) stays the field's.
#include "Shortcuts.h"
#include "HostWidget.h"
#include "LooperPort.h"
#include "Message.h"

#include <QShortcut>

namespace {

QList<QKeySequence> keys_of(standard_shortcut which)
{
    switch (which) {
    case B_SAVE_SHORTCUT:
        return QKeySequence::keyBindings(QKeySequence::Save);
    case B_REFRESH_SHORTCUT: {
        // Qt gives Ctrl+R only to GNOME's theme; browsers and file managers
        // take it everywhere.
        QList<QKeySequence> keys = QKeySequence::keyBindings(QKeySequence::Refresh);
        QKeySequence reload(Qt::CTRL | Qt::Key_R);
        if (!keys.contains(reload))
            keys << reload;
        return keys;
    }
    case B_BACK_SHORTCUT:
        return QKeySequence::keyBindings(QKeySequence::Back);
    case B_FORWARD_SHORTCUT:
        return QKeySequence::keyBindings(QKeySequence::Forward);
    case B_PAGE_UP_SHORTCUT:
        return QKeySequence::keyBindings(QKeySequence::MoveToPreviousPage);
    case B_PAGE_DOWN_SHORTCUT:
        return QKeySequence::keyBindings(QKeySequence::MoveToNextPage);
    }
    return {};
}

// One press, one command: a key held down does not save or step again and
// again, as a held button does not.
void on_keys(QWidget* host, const QList<QKeySequence>& keys, std::function<void()> act)
{
    for (const QKeySequence& key : keys) {
        auto* shortcut = new QShortcut(key, host);
        shortcut->setAutoRepeat(false);
        QObject::connect(shortcut, &QShortcut::activated, host, act);
    }
}

} // namespace

QString add_shortcut(HostWidget* host, const std::shared_ptr<window_shared>& shared,
                     standard_shortcut which, const BMessage& message)
{
    QList<QKeySequence> keys = keys_of(which);
    std::weak_ptr<window_shared> window = shared;
    on_keys(host, keys, [window, message] {
        if (auto alive = window.lock(); alive && alive->port)
            alive->port->PostMessage(message);
    });
    QStringList names;
    for (const QKeySequence& key : keys)
        names << key.toString(QKeySequence::NativeText);
    return names.join(", ");
}

void add_close_shortcut(HostWidget* host)
{
    // As the close box: the window's thread decides.
    on_keys(host, QKeySequence::keyBindings(QKeySequence::Close), [host] { host->close(); });
}
