// Which window system the application shows its windows on. X11 wherever an
// X server is reachable, XWayland in a Wayland session too: there a program
// may place its own windows and learn where they stand, which Wayland lets
// no program do. Wayland alone where there is no X server. Neither: a line
// that says what is missing, instead of Qt's abort.
#include "DisplayChoice.h"

#include <QDir>
#include <QLibraryInfo>
#include <QStringList>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

namespace {

bool set(const char* name)
{
    const char* value = getenv(name);
    return value != nullptr && value[0] != '\0';
}

// The compositor's socket, as Qt's Wayland plug-in finds it; empty when
// there is none to find.
std::string wayland_socket()
{
    const char* name = getenv("WAYLAND_DISPLAY");
    if (name == nullptr || name[0] == '\0') {
        // Qt takes Wayland in a Wayland session, and then its default name.
        const char* session = getenv("XDG_SESSION_TYPE");
        if (session == nullptr || strcmp(session, "wayland") != 0)
            return {};
        name = "wayland-0";
    }
    if (name[0] == '/')
        return name;
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || runtime[0] != '/')
        return {};
    return std::string(runtime) + "/" + name;
}

bool wayland_running()
{
    std::string socket = wayland_socket();
    struct stat st;
    return !socket.empty() && stat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// Qt's Wayland plug-in (Debian's qt6-wayland), where Qt looks for it.
bool wayland_plugin_installed()
{
    QStringList folders;
    if (const char* extra = getenv("QT_PLUGIN_PATH"))
        folders = QString::fromLocal8Bit(extra).split(':', Qt::SkipEmptyParts);
    folders << QLibraryInfo::path(QLibraryInfo::PluginsPath);
    for (const QString& folder : folders) {
        if (!QDir(folder + "/platforms").entryList({"libqwayland*.so"}, QDir::Files).isEmpty())
            return true;
    }
    return false;
}

// What a user's QT_QPA_PLATFORM cannot reach, or empty. Only X11 and
// Wayland are looked at; any other platform is Qt's to start.
std::string chosen_unreachable(const char* chosen)
{
    bool other = false;
    bool reachable = false;
    std::string missing;
    for (const QString& entry : QString::fromLocal8Bit(chosen).split(';', Qt::SkipEmptyParts)) {
        QString name = entry.section(':', 0, 0);
        if (name == "xcb") {
            if (set("DISPLAY"))
                reachable = true;
            else
                missing = "DISPLAY is not set";
        } else if (name.startsWith("wayland")) {
            if (!wayland_running())
                missing = "no Wayland compositor runs (WAYLAND_DISPLAY)";
            else if (!wayland_plugin_installed())
                missing = "Qt's Wayland plug-in is not installed (Debian: qt6-wayland)";
            else
                reachable = true;
        } else {
            other = true;
        }
    }
    if (other || reachable || missing.empty())
        return {};
    return "no display: QT_QPA_PLATFORM=" + std::string(chosen) + " but " + missing +
           "; set DISPLAY to an X server's display, or QT_QPA_PLATFORM=offscreen to run "
           "without one";
}

} // namespace

display_choice choose_display()
{
    display_choice choice;
    const char* chosen = getenv("QT_QPA_PLATFORM");
    if (chosen != nullptr && chosen[0] != '\0') {
        choice.missing = chosen_unreachable(chosen);
        return choice;
    }
    if (set("DISPLAY")) {
        choice.platform = "xcb";
        return choice;
    }
    if (wayland_running()) {
        if (wayland_plugin_installed()) {
            choice.platform = "wayland";
            return choice;
        }
        choice.missing =
            "no display: DISPLAY is not set, and Wayland needs Qt's Wayland plug-in, which is "
            "not installed (Debian: qt6-wayland); set DISPLAY to an X server's "
            "display (XWayland's in a Wayland session), or install qt6-wayland";
        return choice;
    }
    choice.missing = "no display: DISPLAY is not set and no Wayland compositor runs "
                     "(WAYLAND_DISPLAY); start it in a desktop session, or set DISPLAY to an "
                     "X server's display (such as DISPLAY=:0)";
    return choice;
}

void exit_without_display(const std::string& missing)
{
    // The trace so far goes out first, as at any other end.
    fflush(stdout);
    fprintf(stderr, "%s: %s\n", program_invocation_short_name, missing.c_str());
    fflush(stderr);
    // Threads of the program may be running (tracker-run loads the add-on
    // beside the start): nothing of the process is torn down.
    _exit(2);
}
