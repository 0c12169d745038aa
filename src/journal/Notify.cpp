#include "Notify.h"

#include "Shown.h"

#include <gio/gio.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// What the service says it can do.
std::vector<std::string> capabilities(GDBusConnection* bus)
{
    std::vector<std::string> list;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
        "org.freedesktop.Notifications", "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"),
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (reply == nullptr)
        return list;
    GVariantIter* names;
    const char* name;
    g_variant_get(reply, "(as)", &names);
    while (g_variant_iter_loop(names, "&s", &name))
        list.push_back(name);
    g_variant_iter_free(names);
    g_variant_unref(reply);
    return list;
}

struct Wait {
    guint32 id = 0;
    bool chosen = false;
    bool over = false;
    GMainLoop* loop = nullptr;
};

void on_signal(GDBusConnection*, const char*, const char*, const char*, const char* signal,
               GVariant* parameters, gpointer data)
{
    Wait* wait = static_cast<Wait*>(data);
    guint32 id = 0;
    if (strcmp(signal, "ActionInvoked") == 0) {
        const char* key = nullptr;
        g_variant_get(parameters, "(u&s)", &id, &key);
        if (id == wait->id && strcmp(key, "action") == 0)
            wait->chosen = true;
    } else {
        guint32 reason = 0;
        g_variant_get(parameters, "(uu)", &id, &reason);
    }
    if (id == wait->id) {
        wait->over = true;
        g_main_loop_quit(wait->loop);
    }
}

gboolean on_timeout(gpointer data)
{
    g_main_loop_quit(static_cast<Wait*>(data)->loop);
    return G_SOURCE_REMOVE;
}

} // namespace

bool notify(const std::string& summary, const std::string& body, const char* action)
{
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) {
        g_clear_error(&error);
        return false;
    }
    std::vector<std::string> can = capabilities(bus);
    auto has = [&](const char* name) {
        return std::find(can.begin(), can.end(), name) != can.end();
    };
    // A notification is read at a glance: its first lines only.
    std::string text = cut_utf8(body, 2000);
    if (text.size() < body.size())
        text += "...";
    // Where the body is markup, a name's "<" or "&" is text.
    if (has("body-markup")) {
        char* escaped = g_markup_escape_text(text.c_str(), -1);
        text = escaped;
        g_free(escaped);
    }
    bool offer = action != nullptr && has("actions");

    Wait wait;
    wait.loop = g_main_loop_new(nullptr, FALSE);
    guint subscription = 0;
    if (offer)
        subscription = g_dbus_connection_signal_subscribe(
            bus, "org.freedesktop.Notifications", "org.freedesktop.Notifications", nullptr,
            "/org/freedesktop/Notifications", nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_signal, &wait,
            nullptr);
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    if (offer) {
        g_variant_builder_add(&actions, "s", "action");
        g_variant_builder_add(&actions, "s", action);
    }
    // org.freedesktop.Notifications.Notify(app_name, replaces_id, app_icon,
    // summary, body, actions, hints, expire_timeout)
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
        "org.freedesktop.Notifications", "Notify",
        g_variant_new("(susssasa{sv}i)", "Pelkorin", 0u, "audio-x-generic",
                      cut_utf8(summary, 200).c_str(), text.c_str(), &actions, nullptr, -1),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    g_clear_error(&error);
    if (reply != nullptr) {
        g_variant_get(reply, "(u)", &wait.id);
        g_variant_unref(reply);
        if (offer) {
            // A notification the service keeps for ever is not waited for.
            g_timeout_add_seconds(300, on_timeout, &wait);
            g_main_loop_run(wait.loop);
        }
    }
    if (subscription != 0)
        g_dbus_connection_signal_unsubscribe(bus, subscription);
    g_main_loop_unref(wait.loop);
    g_object_unref(bus);
    return wait.chosen;
}
