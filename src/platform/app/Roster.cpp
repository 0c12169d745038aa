#include "Roster.h"
#include "Beep.h"
#include "Entry.h"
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
    const char* commandline = g_app_info_get_commandline(app);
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
    GFile* file = g_file_new_for_path(path.c_str());
    GFileInfo* info = g_file_query_info(file, G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE,
                                        G_FILE_QUERY_INFO_NONE, nullptr, nullptr);
    if (info != nullptr) {
        const char* content = g_file_info_get_content_type(info);
        if (content)
            type = content;
        g_object_unref(info);
    }
    g_object_unref(file);
    return type;
}

// The application to open a file of this type with, following the desktop's
// rules: the user's default, then every other application registered for the
// type in order of preference; never this program. A new reference, or null.
GAppInfo* preferred_other_app(const std::string& type)
{
    gchar* content = g_content_type_from_mime_type(type.c_str());
    const char* key = content ? content : type.c_str();
    GAppInfo* chosen = g_app_info_get_default_for_type(key, FALSE);
    if (chosen != nullptr && starts_this_program(chosen)) {
        g_object_unref(chosen);
        chosen = nullptr;
    }
    if (chosen == nullptr) {
        GList* all = g_app_info_get_all_for_type(key);
        for (GList* item = all; item != nullptr && chosen == nullptr; item = item->next) {
            auto* app = static_cast<GAppInfo*>(item->data);
            if (!starts_this_program(app))
                chosen = G_APP_INFO(g_object_ref(app));
        }
        g_list_free_full(all, g_object_unref);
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
    std::string type = type_of(path);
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
    gboolean started = uri != nullptr && G_IS_DESKTOP_APP_INFO(app) &&
                       g_desktop_app_info_launch_uris_as_manager(
                           G_DESKTOP_APP_INFO(app), &uris, nullptr,
                           GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr,
                           nullptr, note_pid, &pid, nullptr);
    g_free(uri);
    g_object_unref(app);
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
