/*
 * Makes one blocking D-Bus call on the session bus and turns its outcome into a bool, dropping the
 * error text.
 */
#include "Notify.h"

#include <gio/gio.h>

// The call waits at most 5000 ms for a reply. The two null arguments build empty arrays for
// actions and hints; -1 leaves the expiry to the service.
bool notify(const std::string& summary, const std::string& body)
{
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) {
        g_clear_error(&error);
        return false;
    }
    // org.freedesktop.Notifications.Notify(app_name, replaces_id, app_icon,
    // summary, body, actions, hints, expire_timeout)
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
        "org.freedesktop.Notifications", "Notify",
        g_variant_new("(susssasa{sv}i)", "Pelkorin", 0u, "audio-x-generic", summary.c_str(),
                      body.c_str(), nullptr, nullptr, -1),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    // Does nothing when the call succeeded and left error null, so both outcomes share this
    // cleanup.
    g_clear_error(&error);
    g_object_unref(bus);
    if (reply == nullptr)
        return false;
    g_variant_unref(reply);
    return true;
}
