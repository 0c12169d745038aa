#include "Notification.h"

#include "LibraryCalls.h"
#include "UTF8.h"

#include <gio/gio.h>

#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

struct gio_calls {
    decltype(&g_bus_get_sync) bus_get_sync = nullptr;
    decltype(&g_dbus_connection_call_sync) call_sync = nullptr;
    decltype(&g_variant_new) variant_new = nullptr;
    decltype(&g_variant_unref) variant_unref = nullptr;
    decltype(&g_object_unref) object_unref = nullptr;
    decltype(&g_error_free) error_free = nullptr;
};

// Loaded when first needed, as for Play: GIO costs every start otherwise.
const gio_calls* gio()
{
    static gio_calls c;
    static const bool loaded = be_private::load_library_calls(
        "libgio-2.0.so.0", {{&c.bus_get_sync, "g_bus_get_sync"},
                            {&c.call_sync, "g_dbus_connection_call_sync"},
                            {&c.variant_new, "g_variant_new"},
                            {&c.variant_unref, "g_variant_unref"},
                            {&c.object_unref, "g_object_unref"},
                            {&c.error_free, "g_error_free"}});
    return loaded ? &c : nullptr;
}

void send(const std::string& summary, const std::string& body)
{
    const gio_calls* g = gio();
    if (g == nullptr)
        return;
    GError* error = nullptr;
    GDBusConnection* bus = g->bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) {
        if (error != nullptr)
            g->error_free(error);
        return;
    }
    // Notify(app_name, replaces_id, app_icon, summary, body, actions, hints,
    // expire_timeout); the service answers with the notification's id.
    GVariant* reply =
        g->call_sync(bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                     "org.freedesktop.Notifications", "Notify",
                     g->variant_new("(susssasa{sv}i)", "Pelkorin", 0u, "audio-x-generic",
                                    summary.c_str(), body.c_str(), nullptr, nullptr, -1),
                     nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
    if (error != nullptr)
        g->error_free(error);
    g->object_unref(bus);
    if (reply == nullptr)
        return;
    g->variant_unref(reply);
}

// The threads on their way, joined at the program's end: each waits at
// most the call's timeout.
struct senders {
    std::mutex lock;
    std::vector<std::thread> threads;
    ~senders()
    {
        std::lock_guard<std::mutex> guard(lock);
        for (std::thread& thread : threads)
            thread.join();
    }
};
senders sSenders;

} // namespace

void BNotification::Send(const char* summary, const char* body)
{
    // D-Bus takes only valid UTF-8, and file names in old music folders are
    // often Latin-1: such bytes go as the characters the window shows.
    std::string s = summary != nullptr ? shown_as_utf8(summary, strlen(summary)) : "";
    std::string b = body != nullptr ? shown_as_utf8(body, strlen(body)) : "";
    std::lock_guard<std::mutex> guard(sSenders.lock);
    sSenders.threads.emplace_back([s, b] { send(s, b); });
}
