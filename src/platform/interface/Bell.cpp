// The bell a user can hear and see: the sound theme's bell event through
// libcanberra where the desktop can play it (else the display's bell, silent
// on many machines), and a flash of the window's frame.
#include "BeepPrivate.h"
#include "GuiPrivate.h"
#include "HostWidget.h"
#include "LibraryCalls.h"
#include "LooperPrivate.h"
#include "WindowPrivate.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <canberra.h>

namespace {

// About as long as the sound theme's bell lasts.
constexpr qint64 kBellMilliseconds = 250;

// libcanberra, loaded at the first bell: linked, it and the codecs it pulls
// in would be loaded at every start, most of which never beeps.
struct canberra_calls {
    decltype(&ca_context_create) create = nullptr;
    decltype(&ca_context_set_driver) set_driver = nullptr;
    decltype(&ca_context_change_props) change_props = nullptr;
    decltype(&ca_context_open) open = nullptr;
    decltype(&ca_context_destroy) destroy = nullptr;
    decltype(&ca_context_play) play = nullptr;
};

// Null where the library or one of its calls is missing.
const canberra_calls* canberra()
{
    static canberra_calls calls;
    static const bool loaded = be_private::load_library_calls(
        "libcanberra.so.0", {{&calls.create, "ca_context_create"},
                             {&calls.set_driver, "ca_context_set_driver"},
                             {&calls.change_props, "ca_context_change_props"},
                             {&calls.open, "ca_context_open"},
                             {&calls.destroy, "ca_context_destroy"},
                             {&calls.play, "ca_context_play"}});
    return loaded ? &calls : nullptr;
}

// GUI thread only. A desktop without a sound server stays so: after a
// failed open the context is not tried again.
ca_context* sSound = nullptr;
bool sSoundUnusable = false;

// ALSA has a default device: a sound card, or a configuration that makes
// one. Without either, opening it fills standard error with ALSA's
// complaints at every beep.
bool alsa_has_device()
{
    QFile cards("/proc/asound/cards");
    if (cards.open(QIODevice::ReadOnly) && !cards.readAll().contains("no soundcards"))
        return true;
    QString home = QDir::homePath();
    return qEnvironmentVariableIsSet("ALSA_CONFIG_PATH") || QFile::exists(home + "/.asoundrc") ||
           QFile::exists("/etc/asound.conf");
}

ca_context* open_driver(const char* driver)
{
    const canberra_calls* ca = canberra();
    ca_context* context = nullptr;
    if (ca == nullptr || ca->create(&context) != CA_SUCCESS)
        return nullptr;
    ca->set_driver(context, driver);
    QByteArray name = QCoreApplication::applicationName().toUtf8();
    ca->change_props(context, CA_PROP_APPLICATION_NAME, name.constData(), nullptr);
    if (ca->open(context) != CA_SUCCESS) {
        ca->destroy(context);
        return nullptr;
    }
    return context;
}

// The desktop's sound server (PulseAudio, or PipeWire in its place), else
// ALSA's default device where there is one.
bool open_sound()
{
    if (sSound == nullptr && !sSoundUnusable) {
        sSound = open_driver("pulse");
        if (sSound == nullptr && alsa_has_device())
            sSound = open_driver("alsa");
        sSoundUnusable = sSound == nullptr;
    }
    return sSound != nullptr;
}

// The freedesktop sound theme's bell for a window, or its plain bell in a
// theme that lacks the first.
bool play_sound(QWidget* window)
{
    if (!open_sound())
        return false;
    // A run of failures (an ALL batch over files that cannot be written)
    // rings as one bell, not as hundreds played over each other.
    static QElapsedTimer sLast;
    if (sLast.isValid() && sLast.elapsed() < kBellMilliseconds)
        return true;
    sLast.start();
    QByteArray xid = window ? QByteArray::number(qulonglong(window->winId())) : QByteArray();
    for (const char* event : {"bell-window-system", "bell"}) {
        auto play = canberra()->play;
        int result = window ? play(sSound, 0, CA_PROP_EVENT_ID, event, CA_PROP_EVENT_DESCRIPTION,
                                   "Failure", CA_PROP_WINDOW_X11_XID, xid.constData(), nullptr)
                            : play(sSound, 0, CA_PROP_EVENT_ID, event, CA_PROP_EVENT_DESCRIPTION,
                                   "Failure", nullptr);
        if (result == CA_SUCCESS)
            return true;
        if (result != CA_ERROR_NOTFOUND)
            return false;
    }
    return false;
}

void ring_bell()
{
    // The window whose handler beeps, from its own thread; none for a beep
    // from elsewhere (the application's thread, a window's constructor
    // before it shows). Before the application has made the GUI thread, or
    // after it is gone, there is nothing to hand the bell to: the beep only
    // counts.
    std::weak_ptr<window_shared> window;
    if (auto* looper = dynamic_cast<BWindow*>(current_looper()))
        window = BWindow::Private(looper).Shared();
    gui_post([window] {
        HostWidget* host = nullptr;
        if (auto shared = window.lock())
            host = shared->host;
        if (host != nullptr && !host->isVisible())
            host = nullptr;
        if (!play_sound(host))
            QApplication::beep();
        if (host != nullptr)
            host->FlashFrame();
    });
}

// Every beep rings from the moment the kit is loaded, before any window,
// without the kits below reaching up for the bell.
[[maybe_unused]] const bool sBellInstalled = (set_bell_hook(ring_bell), true);

} // namespace
