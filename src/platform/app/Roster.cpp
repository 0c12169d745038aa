#include "Roster.h"
#include "Beep.h"
#include "Entry.h"
#include "LibraryCalls.h"
#include "Node.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

static const BRoster sRoster;
const BRoster* be_roster = &sRoster;

namespace {

// GIO, loaded the first time a file is opened with another program: linked,
// it and what it pulls in (GObject, libmount, libselinux) would be loaded at
// every start. GLib itself is Qt's, there already.
struct gio_calls {
    decltype(&g_app_info_get_commandline) app_info_get_commandline = nullptr;
    decltype(&g_file_new_for_path) file_new_for_path = nullptr;
    decltype(&g_file_query_info) file_query_info = nullptr;
    decltype(&g_file_info_get_content_type) file_info_get_content_type = nullptr;
    decltype(&g_content_type_from_mime_type) content_type_from_mime_type = nullptr;
    decltype(&g_app_info_get_default_for_type) app_info_get_default_for_type = nullptr;
    decltype(&g_app_info_get_all_for_type) app_info_get_all_for_type = nullptr;
    decltype(&g_desktop_app_info_get_type) desktop_app_info_get_type = nullptr;
    decltype(&g_desktop_app_info_launch_uris_as_manager) launch_uris_as_manager = nullptr;
    decltype(&g_object_ref) object_ref = nullptr;
    decltype(&g_object_unref) object_unref = nullptr;
    decltype(&g_type_check_instance_is_a) type_check_instance_is_a = nullptr;
};

// Null where the library or one of its calls is missing.
const gio_calls* gio()
{
    static gio_calls c;
    static const bool loaded = be_private::load_library_calls(
        "libgio-2.0.so.0",
        {{&c.app_info_get_commandline, "g_app_info_get_commandline"},
         {&c.file_new_for_path, "g_file_new_for_path"},
         {&c.file_query_info, "g_file_query_info"},
         {&c.file_info_get_content_type, "g_file_info_get_content_type"},
         {&c.content_type_from_mime_type, "g_content_type_from_mime_type"},
         {&c.app_info_get_default_for_type, "g_app_info_get_default_for_type"},
         {&c.app_info_get_all_for_type, "g_app_info_get_all_for_type"},
         {&c.desktop_app_info_get_type, "g_desktop_app_info_get_type"},
         {&c.launch_uris_as_manager, "g_desktop_app_info_launch_uris_as_manager"},
         {&c.object_ref, "g_object_ref"},
         {&c.object_unref, "g_object_unref"},
         {&c.type_check_instance_is_a, "g_type_check_instance_is_a"}});
    return loaded ? &c : nullptr;
}

std::string real_path(const char* path)
{
    char resolved[PATH_MAX];
    return realpath(path, resolved) ? std::string(resolved) : std::string();
}

// Whether the desktop entry starts this very program: the file's type is
// often claimed by the editor's own entry, and opening the file there again
// would only give the user a second editor.
bool starts_this_program(GAppInfo* app)
{
    // The program as the launch will run it: the command line's first word,
    // with the quoting of the entry's Exec key undone.
    const char* commandline = gio()->app_info_get_commandline(app);
    gchar** argv = nullptr;
    if (commandline == nullptr || !g_shell_parse_argv(commandline, nullptr, &argv, nullptr))
        return false;
    gchar* found = argv[0] ? g_find_program_in_path(argv[0]) : nullptr;
    g_strfreev(argv);
    if (found == nullptr)
        return false;
    std::string target = real_path(found);
    g_free(found);
    return !target.empty() && target == real_path("/proc/self/exe");
}

// The file's type as the file system knows it: its type attribute, or what
// the desktop's MIME database makes of its name and content.
std::string type_of(const std::string& path)
{
    BNode node(path.c_str());
    char stored[256];
    ssize_t n = node.ReadAttr("BEOS:TYPE", B_MIME_STRING_TYPE, 0, stored, sizeof stored - 1);
    if (n > 0) {
        stored[n] = '\0';
        if (stored[0] != '\0')
            return stored;
    }
    std::string type;
    const gio_calls* g = gio();
    GFile* file = g->file_new_for_path(path.c_str());
    GFileInfo* info = g->file_query_info(file, G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE,
                                         G_FILE_QUERY_INFO_NONE, nullptr, nullptr);
    if (info != nullptr) {
        const char* content = g->file_info_get_content_type(info);
        if (content)
            type = content;
        g->object_unref(info);
    }
    g->object_unref(file);
    return type;
}

// The application to open a file of this type with, following the desktop's
// rules: the user's default, then every other application registered for the
// type in order of preference; never this program. A new reference, or null.
GAppInfo* preferred_other_app(const std::string& type)
{
    const gio_calls* g = gio();
    gchar* content = g->content_type_from_mime_type(type.c_str());
    const char* key = content ? content : type.c_str();
    GAppInfo* chosen = g->app_info_get_default_for_type(key, FALSE);
    if (chosen != nullptr && starts_this_program(chosen)) {
        g->object_unref(chosen);
        chosen = nullptr;
    }
    if (chosen == nullptr) {
        GList* all = g->app_info_get_all_for_type(key);
        for (GList* item = all; item != nullptr && chosen == nullptr; item = item->next) {
            auto* app = static_cast<GAppInfo*>(item->data);
            if (!starts_this_program(app))
                chosen = static_cast<GAppInfo*>(g->object_ref(app));
        }
        g_list_free_full(all, g->object_unref);
    }
    g_free(content);
    return chosen;
}

void note_pid(GDesktopAppInfo*, GPid pid, gpointer user_data)
{
    *static_cast<GPid*>(user_data) = pid;
}

} // namespace

status_t BRoster::Launch(const entry_ref* ref, const BMessage*, team_id* team) const
{
    if (ref == nullptr || !ref->IsSet())
        return B_BAD_VALUE;
    std::string path = ref->path();
    // Without GIO no application is known for the file.
    const gio_calls* g = gio();
    std::string type = g != nullptr ? type_of(path) : std::string();
    GAppInfo* app = type.empty() ? nullptr : preferred_other_app(type);
    if (app == nullptr) {
        // Nothing else on this desktop opens the file: say so, as a click on
        // a button that can do nothing says it.
        beep();
        return B_NAME_NOT_FOUND;
    }
    // The file goes to the application as an argument, never through a shell.
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    GList uris = {uri, nullptr, nullptr};
    GPid pid = 0;
    gboolean started =
        uri != nullptr &&
        g->type_check_instance_is_a(reinterpret_cast<GTypeInstance*>(app),
                                    g->desktop_app_info_get_type()) &&
        g->launch_uris_as_manager(reinterpret_cast<GDesktopAppInfo*>(app), &uris, nullptr,
                                  GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD),
                                  nullptr, nullptr, note_pid, &pid, nullptr);
    g_free(uri);
    g->object_unref(app);
    if (!started)
        return B_ERROR;
    if (team)
        *team = static_cast<team_id>(pid);
    if (pid > 0) {
        // Nobody else waits for the application: reap it so it leaves no zombie.
        std::thread([pid] {
            int status;
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    }
    return B_OK;
}
